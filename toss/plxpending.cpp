// Operations whose units are being written now; each unit takes its own out
// of this file as it lands. Nothing here stores a message, so a packet that
// needs one of them is kept.
#include "toss/plxtossact.h"

bool TTossBase::CheckBadMsg(TMemMsg*, TAreaRec*&, TLinkRec*) {
  return false;
}
int32_t TTossBase::CheckDupeMsg(TAreaRec*, TMemMsg*, TLinkRec*) {
  return dmNew;
}
bool TTossBase::HandleDupeMsg(TMemMsg*) {
  return false;
}
bool TTossBase::HandleBadMsg(TMemMsg*) {
  return false;
}
bool TTossBase::StoreEchomail(TAreaRec*, TMemMsg*) {
  return false;
}
void TTossBase::ForwardEchomail(TAreaRec*, TMemMsg*, TLinkRec*) {}
TAreaRec* TTossBase::FindAreaByPath(std::string_view) {
  return nullptr;
}
TAreaRec* TTossBase::FindAreaByBoard(uint16_t) {
  return nullptr;
}
bool TTossBase::CheckLinkWrite(TLinkRec*, TAreaRec*) {
  return false;
}

void TTossBase::SysopInfo(std::string_view) {}
void TTossBase::LinkNotice(const TNetAddr&, uint16_t, std::string_view) {}
void RunSayErr(TTossBase&) {}
void SendErrorNetmail(TTossBase&, int32_t, const TNetAddr&, std::string_view) {}
