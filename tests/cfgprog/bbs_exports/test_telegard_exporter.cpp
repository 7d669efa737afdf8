// Telegard's MAREAS.DAT and its name index MAREAS.IDX written from the area
// list, with the defaults of NETWORK.DAT: the bytes each export writes and
// keeps, the index, group letters, the set-up checks and a failed write.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "cfgprog/bbs_exports/mailbox_export.h"
#include "cfgprog/bbs_exports/telegard_exporter.h"
#include "platform/env.h"
#include "tests/cfgprog/bbs_exports/byte_image.h"
#include "tests/cfgprog/bbs_exports/exporttest.h"

namespace {

using byteimage::Image;
using byteimage::kKept;
using byteimage::SameBytes;

// Every MAREAS.DAT record is 380 bytes, and the record at offset n * kRec holds area number n:
// FIDO.TEST, number 5, is expected at 5 * 380 = 1900.
constexpr size_t kRec = 380;
// A whole record of kKept bytes; any byte an export leaves alone still reads kKept afterwards, so
// expected records built on kTemplate show exactly which bytes were written.
const std::string kTemplate(kRec, kKept);

// One entry of MAREAS.IDX.
std::string Entry(const std::string& Name, int16_t Position) {
  // Eleven bytes: the name as a length byte and up to 8 characters in bytes 0 to 8, then the
  // record position as a word at 9. Entry("FIDO", 2) gives 0x04, "FIDO", four zero bytes and the
  // word 2.
  return Image(11, '\0').Str(0, 8, Name).Word(9, static_cast<uint16_t>(Position));
}
// The first 11-byte slot of MAREAS.IDX, ahead of the entries; every expected index begins with it
// unchanged.
const std::string kIndexHead(11, kKept);

// Each test gets a fresh node whose config.tg and NETWORK.DAT are written by SetUp before anything
// is exported.
class TelegardExport : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(node.Bbs("data"));
    // Names of files and folders copied from DOS may have any case.
    exporttest::Write(node.Bbs("config.tg"), Image(8612, kKept).Str(2, 60, "C:\\DATA\\"));
    // Addresses 2:240/1 to 2:240/20 and the defaults of an area of one of them.
    Image network(1076, kKept);
    // Address i + 1 starts at byte 39 * i, so 2:240/3 is the third address. An area on it gets AKA
    // number 3 in record byte 329.
    for (uint16_t i = 0; i < 20; ++i) network.Addr(39 * i, 2, 240, i + 1, 0);
    // An area on a known address gets these bytes in its record: 831 to 834 go to bytes 325 to
    // 328, and 918 goes to 339.
    network.Byte(831, 11).Byte(832, 12).Byte(833, 13).Byte(834, 14).Byte(918, 15);
    // These strings go to record offsets 100, 141 and 182, in that order.
    network.Str(836, 40, "first").Str(877, 40, "second").Str(1009, 40, "third");
    exporttest::Write(Data("network.dat"), network);
  }

  // The returned number is the exporter's own result code: exOk, exNoConfig, exWriteError, or the
  // bare 3 and 4 that the set-up test checks.
  int32_t Export() { return byteimage::RunExport<TTg310Exporter>(node, paths); }
  std::string Data(const std::string& Name) const { return node.Bbs("data/" + Name); }

  exporttest::Node node;
  // The DOS drive C: stands for the node's BBS folder. Paths inside it are written as C:\..., so
  // node.Bbs("msg/fidotest") becomes the folder "C:\msg\" and base name "fidotest". Paths outside
  // it, such as /other/sq.area, keep their own form.
  TDosPathMap paths{"C:", node.Bbs()};
};

TEST_F(TelegardExport, WritesItsFieldsAndKeepsEveryOtherByte) {
  exporttest::Write(Data("MAREAS.DAT"), kTemplate + kTemplate + kTemplate);
  // FIDOTEST is indexed at 9, past the three records on disk. After the export its entry keeps its
  // slot but points at 5, OTHER stays at 1, and the entries for the two new areas follow.
  exporttest::Write(Data("MAREAS.IDX"), kIndexHead + Entry("FIDOTEST", 9) + Entry("OTHER", 1));
  TAreaRec* fido = node.Add("FIDO.TEST", 5, 'J', 'E');
  fido->Path = node.Bbs("msg/fidotest");
  fido->MainAka = {2, 240, 3, 0};
  fido->MaxMsgs = 200;
  fido->Origin = "Tg origin";
  fido->Group = 'A';
  TAreaRec* squish = node.Add("SQ.AREA", 1, 'S', 'L');
  squish->Path = "/other/sq.area";
  squish->Group = 'B';
  squish->MainAka = {2, 240, 99, 0};
  // The base name "local.jam" is cut to eight characters: "local.ja" in the record and LOCAL.JA in
  // the index.
  node.Add("LOCAL.JAM", 7, 'J', 'N')->Path = "/x/local.jam";  // no group letter

  ASSERT_EQ(Export(), exOk);

  std::string fidoRec = Image(kRec, '\0')
                            .Str(0, 40, "FIDO.TEST")
                            .Str(41, 40, "C:\\msg\\")
                            .Str(82, 8, "fidotest")
                            .Str(100, 40, "first")
                            .Str(141, 40, "second")
                            .Str(182, 40, "third")
                            .Word(264, 200)
                            .Byte(270, 1)
                            .Byte(271, 3)
                            .Str(274, 50, "Tg origin")
                            .Byte(325, 11)
                            .Byte(326, 12)
                            .Byte(327, 13)
                            .Byte(328, 14)
                            .Byte(329, 3)
                            .Byte(339, 15);
  // An address that NETWORK.DAT does not know: the AKA and defaults stay.
  std::string squishRec = Image(kTemplate)
                              .Str(0, 40, "SQ.AREA")
                              .Str(41, 40, "/other/")
                              .Str(82, 8, "sq.area")
                              .Word(264, 0)
                              .Word(266, 0)
                              .Byte(270, 2)
                              .Byte(271, 1)
                              .Str(274, 50, "");
  // Byte 270 is 1 for the two JAM areas and 2 for the Squish one. Byte 271 is 3, 1 and 2 for the
  // kinds E, L and N.
  std::string localRec = Image(kRec, '\0')
                             .Str(0, 40, "LOCAL.JAM")
                             .Str(41, 40, "/x/")
                             .Str(82, 8, "local.ja")
                             // no address of its own: the node's main address, AKA 1
                             .Str(100, 40, "first")
                             .Str(141, 40, "second")
                             .Str(182, 40, "third")
                             .Byte(270, 1)
                             .Byte(271, 2)
                             .Byte(325, 11)
                             .Byte(326, 12)
                             .Byte(327, 13)
                             .Byte(328, 14)
                             .Byte(329, 1)
                             .Byte(339, 15);
  const std::string zero(kRec, '\0');
  // Records 0 and 2 are never the home of an area, so their template bytes survive. Records 3, 4
  // and 6 did not exist before and come out as zeros, grown so that 5 and 7 fall at their numbers.
  const std::string areas =
      kTemplate + squishRec + kTemplate + zero + zero + fidoRec + zero + localRec;
  const std::string index = kIndexHead + Entry("FIDOTEST", 5) + Entry("OTHER", 1) +
                            Entry("SQ.AREA", 1) + Entry("LOCAL.JA", 7);
  EXPECT_TRUE(SameBytes(exporttest::Read(Data("MAREAS.DAT")), areas));
  EXPECT_TRUE(SameBytes(exporttest::Read(Data("MAREAS.IDX")), index));
  EXPECT_TRUE(node.sink.HasError("Group letter not supported by Telegard"));

  // A second export finds every record at its place and changes nothing.
  ASSERT_EQ(Export(), exOk);
  EXPECT_TRUE(SameBytes(exporttest::Read(Data("MAREAS.DAT")), areas));
  EXPECT_TRUE(SameBytes(exporttest::Read(Data("MAREAS.IDX")), index));
}

TEST_F(TelegardExport, MovedAreaTakesItsIndexEntryAlong) {
  // Index entry FIDO points at record 2, which holds this record. Its bytes outside the written
  // fields are kTemplate, apart from offsets 100 to 109, which the checks below follow to the new
  // place.
  std::string own = Image(kTemplate).Str(0, 40, "Fido").Byte(270, 1).Str(82, 8, "fido");
  exporttest::Write(Data("MAREAS.DAT"), kTemplate + kTemplate + own + kTemplate + kTemplate);
  exporttest::Write(Data("MAREAS.IDX"), kIndexHead + Entry("FIDO", 2));
  node.Add("FIDO", 4, 'J', 'E')->Path = "/msg/fido";
  ASSERT_EQ(Export(), exOk);
  std::string after = exporttest::Read(Data("MAREAS.DAT"));
  ASSERT_EQ(after.size(), 5 * kRec);
  // The old place is zeroed, not kept. The record at 3 was not the area's and stays as it was.
  EXPECT_EQ(after.substr(2 * kRec, kRec), std::string(kRec, '\0'));
  EXPECT_EQ(after.substr(3 * kRec, kRec), kTemplate);
  EXPECT_EQ(after.substr(4 * kRec + 100, 10), own.substr(100, 10));  // its own bytes came along
  EXPECT_EQ(after.substr(4 * kRec, 5),
            "\x04"
            "FIDO");
  EXPECT_TRUE(SameBytes(exporttest::Read(Data("MAREAS.IDX")), kIndexHead + Entry("FIDO", 4)));
}

TEST_F(TelegardExport, AreasTelegardCannotHoldAreLeftOut) {
  exporttest::Write(Data("MAREAS.DAT"), kTemplate);
  exporttest::Write(Data("MAREAS.IDX"), kIndexHead);
  // 32768 does not fit the signed position in an index entry. That area, the Hudson area and the
  // *.MSG folder are all skipped, and both files stay byte for byte.
  node.Add("BEYOND.INDEX", 32768, 'J', 'E')->Path = "/msg/beyond";  // would be indexed as free
  node.Add("HUDSON", 1, 'H', 'E');
  node.Add("MSG.FOLDER", 2, 'N', 'E')->Path = "/msg/folder";
  ASSERT_EQ(Export(), exOk);
  EXPECT_TRUE(SameBytes(exporttest::Read(Data("MAREAS.DAT")), kTemplate));
  EXPECT_TRUE(SameBytes(exporttest::Read(Data("MAREAS.IDX")), kIndexHead));
}

TEST_F(TelegardExport, BaseNamesAlikeInEightCharactersShareOneEntry) {
  exporttest::Write(Data("MAREAS.DAT"), kTemplate);
  exporttest::Write(Data("MAREAS.IDX"), kIndexHead);
  node.Add("FIRST", 2, 'J', 'E')->Path = "/msg/longbasename1";
  node.Add("SECOND", 3, 'S', 'E')->Path = "/msg/longbasename2";
  ASSERT_EQ(Export(), exOk);
  // Both base names cut to LONGBASE, so a single entry remains, holding 3, the number of SECOND.
  EXPECT_TRUE(SameBytes(exporttest::Read(Data("MAREAS.IDX")), kIndexHead + Entry("LONGBASE", 3)));
}

TEST_F(TelegardExport, OnlyGroupLettersTelegardKnowsPassQuietly) {
  exporttest::Write(Data("MAREAS.DAT"), kTemplate);
  const struct {
    char group;
    bool reported;
  } cases[] = {{'*', true}, {'a', true}, {'[', true}, {'A', false}, {'Z', false}, {'@', false}};
  for (const auto& c : cases) {
    node.sink.reports.clear();
    // The list is emptied on each pass so that only this case's FIDO area is exported.
    node.cfg->AreaList->FreeAll();
    node.Add("FIDO", 1, 'J', 'E')->Group = c.group;
    ASSERT_EQ(Export(), exOk);
    EXPECT_EQ(node.sink.HasError("Group letter not supported by Telegard"), c.reported) << c.group;
  }
}

TEST_F(TelegardExport, MailboxTypeElevenExportsToTelegard) {
  exporttest::Write(Data("MAREAS.DAT"), kTemplate);
  node.cfg->MailBoxPath = node.Bbs();
  node.cfg->BbsDrive = "C:";
  node.cfg->BbsRoot = node.Bbs();
  node.Add("FIDO", 1, 'J', 'E')->Path = node.Bbs("msg/fido");
  // This goes through MailboxExport, which takes the drive and root from the configuration rather
  // than from the fixture's paths.
  MailboxExport(node.cfg.get(), mbxTelegard310);
  std::string after = exporttest::Read(Data("MAREAS.DAT"));
  ASSERT_EQ(after.size(), 2 * kRec);
  // Area 1 is the second record. Byte 41 there is the length 7 of "C:\msg\", followed by its
  // characters.
  EXPECT_EQ(after.substr(kRec + 41, 8), std::string("\x07") + "C:\\msg\\");
  EXPECT_TRUE(node.sink.Has("Mailbox export finished"));
}

TEST_F(TelegardExport, SetUpFailuresWriteNothing) {
  exporttest::Write(Data("MAREAS.DAT"), kTemplate);
  node.Add("FIDO", 1, 'J', 'E')->Path = "/msg/fido";

  // Telegard saving its set-up holds CONFIG.TG locked.
  {
    std::unique_ptr<platform::File> held;
    platform::OpenOptions rw;
    rw.access = platform::Access::kReadWrite;
    ASSERT_EQ(platform::Env::Default()->OpenFile(node.Bbs("config.tg"), rw, &held), 0);
    // Locking all 8612 bytes makes the export return 4 before MAREAS.DAT is touched, so no
    // mareas.bak is left behind.
    ASSERT_EQ(held->Lock(0, 8612), 0);
    EXPECT_EQ(Export(), 4);
    EXPECT_TRUE(node.sink.Has("Config Files locked, export aborted"));
  }
  EXPECT_FALSE(std::filesystem::exists(Data("mareas.bak")));

  // A config.tg one byte short of 8612 is refused with 3.
  exporttest::Write(node.Bbs("config.tg"), Image(8611, kKept).Str(2, 60, "C:\\data\\"));
  EXPECT_EQ(Export(), 3);
  std::filesystem::remove(node.Bbs("config.tg"));
  EXPECT_EQ(Export(), exNoConfig);
  // A data folder that does not exist under C: counts as no configuration at all.
  exporttest::Write(node.Bbs("config.tg"), Image(8612, kKept).Str(2, 60, "C:\\nodata\\"));
  EXPECT_EQ(Export(), exNoConfig);
  EXPECT_TRUE(SameBytes(exporttest::Read(Data("MAREAS.DAT")), kTemplate));
}

TEST_F(TelegardExport, FailedWriteRestoresBothFiles) {
  const std::string areas = kTemplate;
  const std::string index = kIndexHead + Entry("OTHER", 1);
  exporttest::Write(Data("MAREAS.DAT"), areas);
  exporttest::Write(Data("MAREAS.IDX"), index);
  node.Add("FIDO", 3, 'J', 'E')->Path = "/msg/fido";
  // MAREAS.DAT is written first; MAREAS.IDX then fails, so MAREAS.DAT must go back.
  exporttest::FailingRename fault("MAREAS.IDX");
  EXPECT_EQ(Export(), exWriteError);
  EXPECT_TRUE(SameBytes(exporttest::Read(Data("MAREAS.DAT")), areas));
  EXPECT_TRUE(SameBytes(exporttest::Read(Data("MAREAS.IDX")), index));
}

}  // namespace
