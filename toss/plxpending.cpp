// Operations whose units are being written now; each unit takes its own out
// of this file as it lands. Nothing here stores a message, so a packet that
// needs one of them is kept.
#include "toss/plxtossact.h"

bool TTossBase::TossNetmail(TMemMsg*, TLinkRec*, int32_t) {
  return false;
}
bool TTossBase::IsArcmailName(std::string_view) {
  return false;
}
void TTossBase::CopyAliasMsg(TMemMsg*, TAreaRec*) {}
bool TTossBase::ConvertNetmail(TMemMsg*, TLinkRec*) {
  return false;
}
void TTossBase::BounceNetmail(TMemMsg*, TLinkRec*) {}
void TTossBase::ReturnReceipt(TMemMsg*) {}
