// HTML message bases (format letter L): an export of an area as web pages.
// Every message stored becomes one page in the base folder, named by its
// number in eight digits ("00000012.htm"), and a link to it is appended to
// the index "areaidx.htm" beside the pages. Numbering, walking, counting and
// the "lastread" file (one 16-bit word per user) work as in *.MSG folders.
//
// Pages are UTF-8: names, subject and text are converted from code page 437
// and escaped, so nothing a message holds can become markup. There is no
// stored header: a page read back is the message's text, marked sent and
// scanned.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "msgbase/message.h"
#include "msgbase/abstract_base.h"
#include "msgbase/formats/msg_folder.h"

inline constexpr int32_t kHtmlMaxNumber = 99999998;

// Text with &, <, >, " and ' written as character references.
std::string HtmlEscape(std::string_view Text);

class THtmlMsgBase : public TAbsMsgBase {
 public:
  THtmlMsgBase();
  ~THtmlMsgBase() override;

  // ---- shared operations the HTML base replaces ----
  void SetPath(std::string_view S) override;  // the folder, one trailing "/"
  uint16_t OpenBase() override;               // mbNoArea when the folder is missing
  uint16_t DeleteBase() override;             // the pages, the index and lastread
  uint16_t CreateArea(uint16_t MaxMsgs, uint16_t KeepDays) override;
  bool AreaExists() override;
  int32_t GetMsgNum() override;
  void SeekMsg(int32_t N) override;
  void SeekNext() override;
  void SeekPrior() override;
  bool SeekFound() override;
  int32_t GetHighMsgNum() override;
  int32_t GetLowMsgNum() override;  // INT32_MAX when empty
  // A page cannot be changed: only positions on N.
  void WriteHeader(int32_t N, const TMsgHeader& Hdr) override;
  bool DeleteMsg(int32_t N) override;  // erases the page; its index link stays
  int32_t GetMsgCount() override;
  int32_t GetLastRead(int32_t User) override;
  void SetLastRead(int32_t User, int32_t N) override;
  TMsgBaseType BaseType() override;
  void HeaderToMsg(TMemMsg& Msg) override;
  void MsgToHeader(const TMsgHeader& Hdr) override;
  void ReadMsgHeader(TMemMsg& Msg) override;  // the page as the text
  uint16_t WriteNewMsg(TMemMsg& Msg) override;

  // ---- the HTML base's own operations ----
  virtual bool MsgExists(int32_t N);
  // Lists the pages of the folder: every "<digits>.htm" (any case) numbered
  // 1 to kHtmlMaxNumber; other names, such as the index, are skipped.
  virtual void BuildNumberMap();
  virtual bool AuditRequested();  // false: pages carry no attributes

  // The page name of number N.
  static std::string PageName(int32_t N);

 private:
  std::string IndexName() const;
  std::string LastReadName() const;
  void AppendToIndex(int32_t N, const TMemMsg& Msg);

  TNumberedFiles files_;
};
