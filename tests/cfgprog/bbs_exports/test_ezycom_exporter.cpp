// Ezycom's MESSAGES.EZY written from the area list: which bytes each export
// writes and which it keeps, the kind of each sort of area, the set-up checks
// and a failed write.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cfgprog/bbs_exports/ezycom_exporter.h"
#include "cfgprog/bbs_exports/mailbox_export.h"
#include "tests/cfgprog/bbs_exports/byte_image.h"
#include "tests/cfgprog/bbs_exports/exporttest.h"

namespace {

using byteimage::Image;
using byteimage::kKept;
using byteimage::SameBytes;

// Builds MESSAGES.EZY board images of kRec bytes filled with kKept, with CONFIG.EZY and
// CONSTANT.EZY written by WriteSetup, then runs one of the three Ezycom exporters and compares the
// board file byte for byte. Export picks the exporter class directly; the mailbox-type tests go
// through MailboxExport, which chooses it and reports to node.sink. Strings in the records are
// length-prefixed, as the expected "\x04FIDO" at offset 31 shows. A refused or failed export
// leaves MESSAGES.EZY as it was, and a successful one keeps the old file in messages.bak.
constexpr size_t kRec = 272;
const std::string kTemplate(kRec, kKept);

// A record as Ezycom keeps a board: the given kind and echo tag, every other
// byte one that the export must keep.
std::string Board(uint8_t Kind, const std::string& Tag, const std::string& Name = "") {
  // The name field at 0 holds 30 characters, the echo tag at 31 holds 75, and the kind byte is at
  // 120.
  return Image(kTemplate).Str(0, 30, Name).Str(31, 75, Tag).Byte(120, Kind);
}

class EzycomExport : public ::testing::Test {
 protected:
  // The sem folder is where a messnode file marks a user online. The 1.10 setup written here may
  // be replaced by a test.
  void SetUp() override {
    std::filesystem::create_directories(node.Bbs("sem"));
    WriteSetup("1.10", 1575);
  }

  // CONFIG.EZY of Version with the semaphore folder C:\sem, CONSTANT.EZY of
  // Size bytes with the node's addresses 1 to 3 (2 and 3 equal).
  void WriteSetup(const std::string& Version, size_t Size) {
    // CONFIG.EZY is 6144 bytes; one cut to 100 bytes fails with exFileError.
    exporttest::Write(node.Bbs("config.ezy"),
                      Image(6144, '\0').Str(0, 8, Version).Str(1550, 60, "C:\\sem"));
    // The three addresses sit eight bytes apart from 423. An area's main AKA is looked up among
    // them and the last equal one counts, so 2:240/1.5 gives 3 and 2:240/1 gives 1.
    exporttest::Write(
        node.Bbs("constant.ezy"),
        Image(Size, '\0').Addr(423, 2, 240, 1, 0).Addr(431, 2, 240, 1, 5).Addr(439, 2, 240, 1, 5));
  }

  // An export as the mailbox types 4, 7 and 8 run it.
  int32_t Export(uint16_t Type = mbxEzycom) {
    // Any other type, including the default mbxEzycom, runs the 1.10 exporter.
    if (Type == mbxEzy120) return byteimage::RunExport<TEzy120Exporter>(node, paths);
    if (Type == mbxEzy148) return byteimage::RunExport<TEzy148Exporter>(node, paths);
    return byteimage::RunExport<TEzy110Exporter>(node, paths);
  }

  std::string Messages() const { return exporttest::Read(node.Bbs("messages.ezy")); }

  exporttest::Node node;
  TDosPathMap paths{"C:", node.Bbs()};
};

// Board 1 stays all kKept because no area has number 1, and board 4 is zero filler up to area 5.
// On board 2 only the low byte of DaysOld 300 is written at 125: 300 & 0xff = 44.
TEST_F(EzycomExport, WritesItsFieldsAndKeepsEveryOtherByte) {
  // Board 2 holds another area, board 3 the passthrough area PASS.ECHO with a
  // name the sysop gave it in Ezycom and no short name; board 5 is new.
  const std::string passBoard = Image(Board(3, "PASS.ECHO", "Sysop's name")).Byte(107, 0);
  const std::string before = kTemplate + kTemplate + passBoard;
  exporttest::Write(node.Bbs("messages.ezy"), before);
  TAreaRec* fido = node.Add("FIDO.TEST", 2, 'E', 'E');
  fido->Desc = "Fido test area";
  fido->Group = 'C';
  fido->MainAka = {2, 240, 1, 5};
  fido->DaysOld = 300;
  fido->MaxMsgs = 500;
  fido->Flags = afImportSeenBy | afKillSeenBy;
  fido->Origin = "My BBS";
  TAreaRec* pass = node.Add("PASS.ECHO", 3, 'P', 'E');
  pass->Desc = "not taken: the board has a name";
  pass->Group = '*';
  pass->MainAka = {9, 9, 9, 0};
  node.Add("LOCAL.AREA", 5, 'E', 'L')->MainAka = {2, 240, 1, 0};

  ASSERT_EQ(Export(), exOk);

  // Another area's board: its echo tag and short name are cleared whole.
  std::string board2 = Image(kTemplate)
                           .Fill(31, 76, '\0')
                           .Fill(107, 13, '\0')
                           .Str(0, 30, "Fido test area")
                           .Str(31, 75, "FIDO.TEST")
                           .Str(107, 12, "FIDO.TEST")
                           .Byte(120, 2)
                           .Byte(121, 0)
                           .Byte(123, 0xAF)  // bits 0x01 and 0x04 set, the others kept
                           .Byte(125, 300 & 0xff)
                           .Byte(126, 0)
                           .Word(127, 500)
                           .Str(162, 50, "My BBS")
                           .Byte(213, 3)  // the last address equal to the main AKA
                           .Byte(218, 'C');
  // The passthrough board keeps the sysop's name, so pass->Desc is not written. Its empty short
  // name gets the tag, and 123 gets only bit 0x01 (0xAA | 0x01 = 0xAB). Days, count and origin are
  // zeroed, while 9:9/9 and group '*' leave 213 and 218 as they were.
  std::string board3 = Image(passBoard)
                           .Str(107, 12, "PASS.ECHO")
                           .Byte(120, 3)
                           .Byte(121, 0)
                           .Byte(123, 0xAB)
                           .Byte(125, 0)
                           .Byte(126, 0)
                           .Word(127, 0)
                           .Str(162, 50, "");
  // A new board starts from zeros: name and short name copy the tag, the words at 141 and 151 get
  // 32000, a local area leaves kind 0, and 2:240/1 matches the first CONSTANT.EZY address, so 213
  // is 1.
  std::string board5 = Image(kRec, '\0')
                           .Str(0, 30, "LOCAL.AREA")
                           .Str(31, 75, "LOCAL.AREA")
                           .Str(107, 12, "LOCAL.AREA")
                           .Byte(123, 0x01)
                           .Word(141, 32000)
                           .Word(151, 32000)
                           .Byte(213, 1);
  // The new board 5 is the only place LOCAL.AREA's 2:240/1 matches an address; the zero board 4 is
  // filler.
  EXPECT_TRUE(
      SameBytes(Messages(), kTemplate + board2 + board3 + std::string(kRec, '\0') + board5));
  EXPECT_TRUE(SameBytes(exporttest::Read(node.Bbs("messages.bak")), before));
}

// Each case's area takes the board at its position in the list, so area nr is checked at record nr
// − 1.
TEST_F(EzycomExport, KindFollowsTheAreaTypeAndKeepsALocalBoardsOwnKind) {
  struct Case {
    const char* what;
    char base, typ;
    bool passive;
    std::string before;  // the board's record, empty for none
    uint8_t kind, netmail;
  };
  // A local area keeps a board of kind 5 but turns kind 2 into 0, and for local boards the netmail
  // byte 121 keeps its 0xAA.
  const Case cases[] = {
      {"passthrough", 'P', 'E', false, "", 3, 0},
      {"passive passthrough: the kind converter decides last", 'P', 'E', true, "", 3, 0},
      {"requested area", 'P', '*', false, "", 4, 0},
      {"local board of kind 5", 'E', 'L', false, Board(5, "L5"), 5, 0xAA},
      {"local area on a board of kind 2", 'E', 'L', false, Board(2, "L2"), 0, 0xAA},
      {"netmail", 'E', 'N', false, "", 1, 1},
      {"echomail", 'E', 'E', false, "", 2, 0},
  };
  std::string file;
  for (const Case& c : cases) file += c.before.empty() ? kTemplate : c.before;
  exporttest::Write(node.Bbs("messages.ezy"), file);
  uint16_t nr = 0;
  for (const Case& c : cases) {
    ++nr;
    // An area whose case brings a board takes that board's tag, the two letters after the length
    // byte at 31, so the area matches its own board.
    std::string tag = c.before.empty() ? "AREA" + std::to_string(nr) : c.before.substr(32, 2);
    node.Add(tag, nr, c.base, c.typ)->SetFlag(afPassive, c.passive);
  }
  ASSERT_EQ(Export(), exOk);
  std::string after = Messages();
  ASSERT_EQ(after.size(), file.size());
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(uint8_t(after[i * kRec + 120]), cases[i].kind) << cases[i].what;
    EXPECT_EQ(uint8_t(after[i * kRec + 121]), cases[i].netmail) << cases[i].what;
  }
}

// FIDO is on board 1 but numbered 3. Board 3 gets the board with what the sysop set, the name
// "Fido in Ezycom" (length 0x0E = 14) and group 'Q'. Board 1 keeps every byte except its name, tag
// and short name, which are emptied.
TEST_F(EzycomExport, AreaMovedFromAnotherBoardLeavesItsOldBoardNameless) {
  std::string own = Image(Board(2, "FIDO", "Fido in Ezycom")).Str(107, 12, "FIDO").Byte(218, 'Q');
  exporttest::Write(node.Bbs("messages.ezy"), own + kTemplate + kTemplate);
  node.Add("FIDO", 3, 'E', 'E');
  ASSERT_EQ(Export(), exOk);
  std::string after = Messages();
  ASSERT_EQ(after.size(), 3 * kRec);
  // The board keeps what the sysop set in Ezycom; the old place keeps no name.
  std::string moved = after.substr(2 * kRec);
  EXPECT_EQ(moved.substr(0, 15), std::string("\x0E") + "Fido in Ezycom");
  EXPECT_EQ(moved[218], 'Q');
  std::string old = after.substr(0, kRec);
  EXPECT_TRUE(SameBytes(old, Image(moved).Str(0, 30, "").Str(31, 75, "").Str(107, 12, "")));
  EXPECT_TRUE(SameBytes(after.substr(kRec, kRec), kTemplate));
}

// Number 1537, a JAM base and afExcludeBBS each keep an area out, so the file is left identical.
TEST_F(EzycomExport, AreasEzycomCannotHoldAreLeftOut) {
  const std::string before = kTemplate + kTemplate;
  exporttest::Write(node.Bbs("messages.ezy"), before);
  node.Add("TOO.HIGH", 1537, 'E', 'E');
  node.Add("JAM.AREA", 2, 'J', 'E');
  node.Add("EXCLUDED", 1, 'E', 'E')->Flags |= afExcludeBBS;
  ASSERT_EQ(Export(), exOk);
  EXPECT_TRUE(SameBytes(Messages(), before));
}

// Area 20 on a ten-board file: boards 11 to 19 become zeros and the file grows to 20 × 272 = 5440
// bytes.
TEST_F(EzycomExport, NewBoardBeyondTheFileGetsEmptyBoardsBelowIt) {
  exporttest::Write(node.Bbs("messages.ezy"), std::string(10 * kRec, kKept));
  node.Add("FIDO", 20, 'E', 'E');
  ASSERT_EQ(Export(), exOk);
  std::string after = Messages();
  ASSERT_EQ(after.size(), 20 * kRec);
  EXPECT_EQ(after.substr(0, 10 * kRec), std::string(10 * kRec, kKept));
  EXPECT_EQ(after.substr(10 * kRec, 9 * kRec), std::string(9 * kRec, '\0'));
  EXPECT_EQ(after.substr(19 * kRec + 31, 5),
            "\x04"
            "FIDO");
}

TEST_F(EzycomExport, SetUpFailuresWriteNothing) {
  struct Case {
    const char* what;
    uint16_t type;
    std::string version;
    size_t constant;
    bool messages, online;
    int32_t status;
  };
  // CONSTANT.EZY must have its version's size: 1575 for 1.10, 1607 for 1.20 and 1609 for 1.48.
  const Case cases[] = {
      {"1.10", 4, "1.10", 1575, true, false, exOk},
      {"1.20 takes any version", 7, "2.00", 1607, true, false, exOk},
      {"1.48 by its first four characters", 8, "1.48b", 1609, true, false, exOk},
      {"1.10 wants 1.10", 4, "1.10b", 1575, true, false, exWrongVersion},
      {"1.48 wants 1.48", 8, "1.4", 1609, true, false, exWrongVersion},
      {"CONSTANT.EZY of 1.10 for 1.48", 8, "1.48", 1575, true, false, exFileError},
      {"no MESSAGES.EZY", 4, "1.10", 1575, false, false, exFileError},
      {"a user online", 4, "1.10", 1575, true, true, exUserOnline},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSetup(c.version, c.constant);
    // Each case starts without MESSAGES.EZY and without the semaphore, then writes only what it
    // names.
    std::filesystem::remove(node.Bbs("messages.ezy"));
    if (c.messages) exporttest::Write(node.Bbs("messages.ezy"), kTemplate);
    std::filesystem::remove(node.Bbs("sem/messnode.3"));
    if (c.online) exporttest::Write(node.Bbs("sem/messnode.3"), "");
    node.cfg->AreaList->FreeAll();
    node.Add("FIDO", 1, 'E', 'E');
    EXPECT_EQ(Export(c.type), c.status);
    if (!c.messages) {
      EXPECT_FALSE(std::filesystem::exists(node.Bbs("messages.ezy")));
    } else if (c.status != exOk) {
      EXPECT_TRUE(SameBytes(Messages(), kTemplate));
    } else {
      // On success FIDO lands in board 1, with its letters at 32 after the length byte at 31.
      EXPECT_EQ(Messages().substr(32, 4), "FIDO");
    }
  }
  // A CONFIG.EZY cut short cannot be read.
  exporttest::Write(node.Bbs("config.ezy"), Image(100, '\0').Str(0, 8, "1.10"));
  EXPECT_EQ(Export(4), exFileError);
}

// The configured mailbox type picks the exporter of its version.
TEST_F(EzycomExport, EachMailboxTypeExportsToItsVersion) {
  const struct {
    uint16_t type;
    const char* version;
    size_t constant;
  } cases[] = {{mbxEzycom, "1.10", 1575}, {mbxEzy120, "1.20", 1607}, {mbxEzy148, "1.48", 1609}};
  // MailBoxPath and the C: mapping let MailboxExport find the setup files in node.Bbs().
  node.cfg->MailBoxPath = node.Bbs();
  node.cfg->BbsDrive = "C:";
  node.cfg->BbsRoot = node.Bbs();
  node.Add("FIDO", 1, 'E', 'E');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    WriteSetup(c.version, c.constant);
    exporttest::Write(node.Bbs("messages.ezy"), kTemplate);
    // Clearing the reports makes the Has check see only this run.
    node.sink.reports.clear();
    MailboxExport(node.cfg.get(), c.type);
    EXPECT_EQ(Messages().substr(32, 4), "FIDO");
    EXPECT_TRUE(node.sink.Has("Mailbox export finished"));
  }
  // A user online: the reason is reported and the boards stay as they are.
  exporttest::Write(node.Bbs("sem/MESSNODE.1"), "");
  exporttest::Write(node.Bbs("messages.ezy"), kTemplate);
  node.sink.reports.clear();
  MailboxExport(node.cfg.get(), mbxEzy148);
  EXPECT_TRUE(node.sink.HasError("Mailbox export: a user is online, no export"));
  EXPECT_FALSE(node.sink.Has("Mailbox export finished"));
  EXPECT_TRUE(SameBytes(Messages(), kTemplate));
}

// With the rename of messages.ezy failing, neither the changed FIDO board nor the new board 4 may
// reach the file.
TEST_F(EzycomExport, FailedWriteLeavesTheBoardsAsTheyWere) {
  const std::string before = kTemplate + Board(2, "FIDO");
  exporttest::Write(node.Bbs("messages.ezy"), before);
  node.Add("FIDO", 2, 'E', 'E')->Desc = "changed";
  node.Add("NEW", 4, 'E', 'E');
  exporttest::FailingRename fault("messages.ezy");
  EXPECT_EQ(Export(), exWriteError);
  EXPECT_TRUE(SameBytes(Messages(), before));
}

}  // namespace
