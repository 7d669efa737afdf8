#include "msgbase/open_base.h"

#include <new>
#include <string>

#include "msgbase/base_replace.h"
#include "msgbase/formats/ezycom.h"
#include "msgbase/formats/hdr_dat.h"
#include "msgbase/formats/html_pages.h"
#include "msgbase/formats/hudson.h"
#include "msgbase/formats/jam.h"
#include "msgbase/formats/msg_folder.h"
#include "msgbase/formats/squish.h"
#include "msgbase/packet.h"
#include "support/file_helpers.h"

namespace {

template <class Base>
TAbsMsgBase* Make() {
  return new (std::nothrow) Base;
}

// One entry per base format: its letter and how to make its object. A format
// joins with its header included above and one line here.
struct BaseFormat {
  char letter;
  TAbsMsgBase* (*make)();
};
constexpr BaseFormat kFormats[] = {
    {'E', Make<TEzycomMsgBase>}, {'H', Make<THudsonMsgBase>}, {'J', Make<TJamMsgBase>},
    {'K', Make<TPktMsgBase>},    {'L', Make<THtmlMsgBase>},   {'N', Make<TNetMsgBase>},
    {'R', Make<TRgMsgBase>},     {'S', Make<TSquishMsgBase>},
};

char UpCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

TAbsMsgBase* NewMsgBase(char Letter, std::string_view Path) {
  if (Path.empty()) return nullptr;
  for (const BaseFormat& format : kFormats) {
    if (format.letter != UpCase(Letter)) continue;
    TAbsMsgBase* base = format.make();
    if (base == nullptr) return nullptr;
    base->SetPath(Path);
    // A rewrite of the base that was cut off is finished before anyone reads
    // it; one that cannot be finished leaves the base refused (reported).
    if (!FinishFileSet(ReplaceJournalOf(format.letter, base->Path))) DisposeMsgBase(base);
    return base;
  }
  MsgOut(-1, "unknown area basetyp =" + std::string(1, Letter) + " with path " + std::string(Path),
         4);
  return nullptr;
}

bool DisposeMsgBase(TAbsMsgBase*& Base) {
  delete Base;
  Base = nullptr;
  return true;
}

TAbsMsgBase* OpenMsgBase(char Letter, std::string_view Path, uint16_t Board) {
  TAbsMsgBase* base = NewMsgBase(Letter, Path);
  if (base == nullptr) return nullptr;
  base->SetBoard(Board);
  if (base->OpenBase() != 0) DisposeMsgBase(base);
  return base;
}

TAbsMsgBase* OpenOrCreateMsgBase(char Letter, std::string_view Path, uint16_t Board,
                                 bool ForBatch) {
  TAbsMsgBase* base = NewMsgBase(Letter, Path);
  if (base == nullptr) return nullptr;
  base->SetBoard(Board);
  if (base->AreaExists()) {
    if (base->OpenBase() != 0) DisposeMsgBase(base);
    return base;
  }
  if (ForBatch) base->BeginBatch();
  if (base->CreateArea(0, 0) != 0) {
    DisposeMsgBase(base);
    return nullptr;
  }
  if (DebugMode) MsgOut(0, "Create Area successfull " + base->Path, 1);
  return base;
}

bool CloseMsgBase(TAbsMsgBase*& Base) {
  if (Base == nullptr) return false;
  bool closed = Base->CloseBase() == 0;
  DisposeMsgBase(Base);
  return closed;
}
