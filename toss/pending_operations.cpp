// Operations of the area manager and area autocreation, which come later:
// none of them does anything yet.
#include "toss/tosser.h"

void TTossBase::ProcessMgrRequest(TMemMsg*, const TNetAddr&) {}
TAreaRec* TTossBase::RequestFromUplink(std::string_view, TLinkRec*) {
  return nullptr;
}
bool TTossBase::FindInEchoList(std::string_view, std::string_view, int32_t, std::string&) {
  return false;
}
void TTossBase::WriteBclFile(TLinkRec*, std::string& FileName) {
  FileName.clear();
}
void TTossBase::CreateAreaBase(TAreaRec*) {}
TAreaRec* TTossBase::AutoCreateArea(std::string_view, TLinkRec*) {
  return nullptr;
}
