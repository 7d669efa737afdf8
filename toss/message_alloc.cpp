// The messages the tosser makes. A message whose text buffer could not be
// allocated is an object with no text (its Status says so); it is refused
// here, in one place, so no caller works on a message without room.
#include <memory>
#include <new>

#include "config/language.h"
#include "toss/tosser.h"

namespace {

std::unique_ptr<TMemMsg> Checked(std::unique_ptr<TMemMsg> Msg) {
  if (Msg && Msg->TextStart) return Msg;
  MsgOut(-1, LangText(31), 255);
  return nullptr;
}

}  // namespace

std::unique_ptr<TMemMsg> NewTossMsg(int32_t Size) {
  return Checked(std::unique_ptr<TMemMsg>(new (std::nothrow) TMemMsg(Size)));
}

std::unique_ptr<TMemMsg> CopyTossMsg(const TMemMsg* Source) {
  return Checked(std::unique_ptr<TMemMsg>(new (std::nothrow) TMemMsg(Source)));
}
