// Operations of the scan and netmail routing, which come later: none of them does anything yet.
#include "toss/tosser.h"

void TTossBase::ScanByLists() {}
void TTossBase::ScanAreaNumbers(uint16_t, TAbsMsgBase&) {}
void TTossBase::ScanHudsonLists() {}
bool TTossBase::ExportNetmail(TAreaRec*, TMemMsg*) {
  return false;
}
TLinkRec* TTossBase::RouteNetmail(const TNetAddr&) {
  return nullptr;
}
