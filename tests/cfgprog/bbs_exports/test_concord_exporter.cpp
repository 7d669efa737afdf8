// Concord's MAREAS.DAT written from the area list, with the area count in the
// header of CONFIG.DAT: the bytes each export writes and keeps, records wider
// than the part the export knows, the set-up checks and a failed write.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cfgprog/bbs_exports/concord_exporter.h"
#include "cfgprog/bbs_exports/mailbox_export.h"
#include "tests/cfgprog/bbs_exports/byte_image.h"
#include "tests/cfgprog/bbs_exports/exporttest.h"

namespace {

using byteimage::Image;
using byteimage::kKept;
using byteimage::SameBytes;

// Builds CONFIG.DAT and MAREAS.DAT images byte by byte, runs TConcordExporter through the fixture
// or through MailboxExport, and compares both files afterwards with SameBytes. Starting records
// are filled with kKept, so any byte the export does not write shows up unchanged, while newly
// grown records start from zeros or from MarkedBlank. The tests write both files before exporting,
// because a missing one stops the export. kUsed, 405, is how many bytes of each record the export
// fills, and a record size of 404 is rejected.
constexpr size_t kUsed = 405;
// Address entries are 28 bytes long with the address at +16, so 2:240/30 sits at kAkaTable + 29 ×
// 28 + 16 = kAkaTable + 828, and the whole image is kAkaTable + 840 = 11407 bytes.
constexpr size_t kAkaTable = 66 + 10373 + 2 * 64;  // after two records that are skipped

// CONFIG.DAT: records of RecSize bytes, Count areas, two 64-byte records and
// then the 30 addresses 2:240/1 to 2:240/30; every other byte one to keep.
std::string ConfigDat(uint16_t RecSize, uint32_t Count) {
  Image config(kAkaTable + 30 * 28, kKept);
  // The record size is a word at 16 and the area count a long at 38; the bytes 2 and 30 go with
  // the two skipped records and the 30 addresses.
  config.Word(16, RecSize).Long(38, Count).Byte(66 + 787, 2).Byte(66 + 10372, 30);
  for (uint16_t i = 0; i < 30; ++i) config.Addr(kAkaTable + 28 * i + 16, 2, 240, i + 1, 0);
  return config;
}

// The content expected for a record the export appends: zeros, except the long at 0 that every
// written record carries.
std::string MarkedBlank() {
  return Image(kUsed, '\0').Long(0, 0x05031A9E);
}

class ConcordExport : public ::testing::Test {
 protected:
  // Maps paths under node.Bbs() to drive C:, so node.Bbs("msg/fido") is written as C:\msg\fido;
  // returns the exporter's status code.
  int32_t Export() { return byteimage::RunExport<TConcordExporter>(node, paths); }

  exporttest::Node node;
  TDosPathMap paths{"C:", node.Bbs()};
};

// The file starts with two records and the areas are numbered 1, 2 and 5, so it must grow to five
// records and the count must go from 2 to 5; mareas.bak holds the file as it was.
TEST_F(ConcordExport, WritesItsFieldsAndKeepsEveryOtherByte) {
  const std::string areas(2 * kUsed, kKept);
  const std::string config = ConfigDat(kUsed, 2);
  exporttest::Write(node.Bbs("MAREAS.DAT"), areas);
  exporttest::Write(node.Bbs("CONFIG.DAT"), config);
  node.cfg->HmbPath = node.Bbs("hmb/");

  TAreaRec* fido = node.Add("FIDO.TEST", 5, 'J', 'E');
  fido->Path = node.Bbs("msg/fido");
  fido->Desc = "Fido test";
  fido->Group = 'c';
  fido->MainAka = {2, 240, 30, 0};
  fido->DaysOld = 60;
  fido->MaxMsgs = 500;
  fido->Origin = "My origin";
  TAreaRec* hudson = node.Add("HMB.LOCAL", 2, 'H', 'L');
  hudson->Flags |= afPassive;
  hudson->MainAka = {3, 3, 3, 0};
  TAreaRec* requested = node.Add("REQUESTED", 1, 'S', '*');
  requested->Path = "/elsewhere/requested";
  requested->Group = '*';
  requested->MainAka = {2, 240, 7, 0};

  ASSERT_EQ(Export(), exOk);

  // REQUESTED has no description, so its name fills the 60-byte description field; group '*'
  // leaves 163 as it was; 2:240/7 is the seventh table address, so byte 271 is 7. An existing
  // record keeps its bytes at 216 and 241.
  std::string rec1 = Image(kUsed, kKept)
                         .Long(0, 0x05031A9E)
                         .Long(4, 0xAAAAEAAB)  // bits 0x1 and 0x4000 added
                         .Byte(8, 3)
                         .Str(9, 79, "/elsewhere/requested")  // outside the mapped drive
                         .Str(89, 60, "REQUESTED")
                         .Str(150, 12, "REQUESTED")
                         .Byte(167, 0)
                         .Word(263, 0)
                         .Word(265, 0)
                         .Word(267, 0)
                         .Byte(271, 7)
                         .Str(273, 60, "")
                         .Str(344, 60, "REQUESTED");
  // The Hudson path comes from HmbPath and is mapped to C:\hmb\. 3:3/3 is not in the address
  // table, so byte 271 and the long at 4 keep their old bytes; 183 holds the area's number 2.
  std::string rec2 = Image(kUsed, kKept)
                         .Long(0, 0x05031A9E)
                         .Byte(8, 0)
                         .Str(9, 79, "C:\\hmb\\")
                         .Str(89, 60, "HMB.LOCAL")
                         .Str(150, 12, "HMB.LOCAL")
                         .Str(163, 3, "")  // no group letter
                         .Byte(167, 0)
                         .Byte(183, 2)
                         .Byte(184, 0)
                         .Word(263, 0)
                         .Word(265, 0)
                         .Word(267, 0)
                         .Str(273, 60, "")
                         .Str(344, 60, "HMB.LOCAL");
  // Record 5 is new, so it starts from MarkedBlank and only non-zero fields are listed: 2:240/30
  // is the thirtieth address (byte 271 = 30), and the 32000 words at 216 and 241 appear only in
  // fresh records. Group 'c' is written as "AC".
  std::string rec5 = Image(MarkedBlank())
                         .Long(4, 0x1)
                         .Byte(8, 1)
                         .Str(9, 79, "C:\\msg\\fido")
                         .Str(89, 60, "Fido test")
                         .Str(150, 12, "FIDO.TEST")
                         .Str(163, 3, "AC")
                         .Byte(184, 1)
                         .Byte(185, 2)
                         .Word(216, 32000)
                         .Word(241, 32000)
                         .Word(263, 60)
                         .Word(267, 500)
                         .Byte(271, 30)
                         .Str(273, 60, "My origin")
                         .Str(344, 60, "FIDO.TEST");
  // Record 3 is the marked empty record appended first, record 4 zeros.
  EXPECT_TRUE(SameBytes(exporttest::Read(node.Bbs("MAREAS.DAT")),
                        rec1 + rec2 + MarkedBlank() + std::string(kUsed, '\0') + rec5));
  // Only the area count at 38 changes, to 5, the number of records now in the file.
  EXPECT_TRUE(SameBytes(exporttest::Read(node.Bbs("CONFIG.DAT")), Image(config).Long(38, 5)));
  EXPECT_TRUE(SameBytes(exporttest::Read(node.Bbs("mareas.bak")), areas));
}

// With 512-byte records the export fills the first 405 bytes; an existing record keeps bytes 405
// to 511, and a new record's tail is zeros. Strings are length-prefixed, so the tag FIDO written
// at 344 has its letters from 345. The count stays 9, because four records are fewer than nine.
TEST_F(ConcordExport, WiderRecordsKeepTheirTailAndTheCountOnlyGrows) {
  constexpr size_t kSize = 512;
  std::string own = Image(kSize, kKept).Str(344, 60, "FIDO");
  exporttest::Write(node.Bbs("MAREAS.DAT"), own + std::string(kSize, kKept) + own);
  exporttest::Write(node.Bbs("CONFIG.DAT"), ConfigDat(kSize, 9));
  node.Add("FIDO", 3, 'J', 'E')->Path = "/msg/fido";
  node.Add("NEW", 4, 'J', 'E')->Path = "/msg/new";
  ASSERT_EQ(Export(), exOk);

  std::string after = exporttest::Read(node.Bbs("MAREAS.DAT"));
  ASSERT_EQ(after.size(), 4 * kSize);
  EXPECT_EQ(after.substr(2 * kSize + 345, 4), "FIDO");
  EXPECT_EQ(after.substr(2 * kSize + kUsed, kSize - kUsed), std::string(kSize - kUsed, kKept));
  EXPECT_EQ(after.substr(3 * kSize + 345, 3), "NEW");
  EXPECT_EQ(after.substr(3 * kSize + kUsed), std::string(kSize - kUsed, '\0'));
  // Record 1 held FIDO too but is not the area's place: it stays.
  EXPECT_EQ(after.substr(0, kSize), own);
  EXPECT_TRUE(SameBytes(exporttest::Read(node.Bbs("CONFIG.DAT")), ConfigDat(kSize, 9)));
}

// Through MailboxExport the map comes from BbsDrive and BbsRoot, so the path becomes D:\msg\fido.
// That is 11 characters, so the length byte at 9 is 0x0B. An empty MAREAS.DAT with count 0 grows
// to one record.
TEST_F(ConcordExport, MailboxTypeTenExportsToConcord) {
  exporttest::Write(node.Bbs("MAREAS.DAT"), "");
  exporttest::Write(node.Bbs("CONFIG.DAT"), ConfigDat(kUsed, 0));
  node.cfg->MailBoxPath = node.Bbs();
  node.cfg->BbsDrive = "D:";
  node.cfg->BbsRoot = node.Bbs();
  node.Add("FIDO", 1, 'S', 'E')->Path = node.Bbs("msg/fido");
  MailboxExport(node.cfg.get(), mbxConcord);
  std::string after = exporttest::Read(node.Bbs("MAREAS.DAT"));
  ASSERT_EQ(after.size(), kUsed);
  EXPECT_EQ(after.substr(9, 12), std::string("\x0B") + "D:\\msg\\fido");
  EXPECT_TRUE(node.sink.Has("Mailbox export finished"));
}

// Each case deletes both files, writes only the ones it names and empties the area list, so it
// never sees the previous case's files or areas. A missing file gives exNoConfig, and a record
// size of 404 or 0 gives exWrongVersion. Files that are present keep their bytes, and a missing
// MAREAS.DAT is not created.
TEST_F(ConcordExport, SetUpFailuresWriteNothing) {
  struct Case {
    const char* what;
    bool config, areas;
    uint16_t recSize;
    int32_t status;
  };
  const Case cases[] = {
      {"no CONFIG.DAT", false, true, 405, exNoConfig},
      {"no MAREAS.DAT", true, false, 405, exNoConfig},
      {"records shorter than the fields", true, true, 404, exWrongVersion},
      {"no record size", true, true, 0, exWrongVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(node.Bbs("CONFIG.DAT"));
    std::filesystem::remove(node.Bbs("MAREAS.DAT"));
    if (c.config) exporttest::Write(node.Bbs("CONFIG.DAT"), ConfigDat(c.recSize, 1));
    if (c.areas) exporttest::Write(node.Bbs("MAREAS.DAT"), std::string(kUsed, kKept));
    node.cfg->AreaList->FreeAll();
    node.Add("FIDO", 1, 'J', 'E');
    EXPECT_EQ(Export(), c.status);
    EXPECT_EQ(std::filesystem::exists(node.Bbs("MAREAS.DAT")), c.areas);
    if (c.areas) {
      EXPECT_TRUE(SameBytes(exporttest::Read(node.Bbs("MAREAS.DAT")), std::string(kUsed, kKept)));
    }
    if (c.config) {
      EXPECT_TRUE(SameBytes(exporttest::Read(node.Bbs("CONFIG.DAT")), ConfigDat(c.recSize, 1)));
    }
  }
}

// A record size of 65535 passes the size check, so area 1100 would end at 1100 × 65535 =
// 72,088,500 bytes. The export must return exWriteError and leave both files byte for byte.
TEST_F(ConcordExport, AreaFarBeyondTheFileFailsTheExportInsteadOfFillingTheDisk) {
  const std::string areas(kUsed, kKept);
  const std::string config = ConfigDat(65535, 1);
  exporttest::Write(node.Bbs("MAREAS.DAT"), areas);
  exporttest::Write(node.Bbs("CONFIG.DAT"), config);
  node.Add("FIDO", 1, 'J', 'E')->Path = "/msg/fido";
  node.Add("FAR", 1100, 'J', 'E')->Path = "/msg/far";
  EXPECT_EQ(Export(), exWriteError);
  EXPECT_TRUE(SameBytes(exporttest::Read(node.Bbs("MAREAS.DAT")), areas));
  EXPECT_TRUE(SameBytes(exporttest::Read(node.Bbs("CONFIG.DAT")), config));
}

TEST_F(ConcordExport, FailedWriteRestoresBothFiles) {
  const std::string areas(kUsed, kKept);
  const std::string config = ConfigDat(kUsed, 1);
  exporttest::Write(node.Bbs("MAREAS.DAT"), areas);
  exporttest::Write(node.Bbs("CONFIG.DAT"), config);
  // Area 3 lies beyond the single record, so a successful run would change both the count and the
  // area file.
  node.Add("FIDO", 3, 'J', 'E')->Path = "/msg/fido";
  // CONFIG.DAT is written first; MAREAS.DAT then fails, so CONFIG.DAT must go back.
  exporttest::FailingRename fault("MAREAS.DAT");
  EXPECT_EQ(Export(), exWriteError);
  EXPECT_TRUE(SameBytes(exporttest::Read(node.Bbs("MAREAS.DAT")), areas));
  EXPECT_TRUE(SameBytes(exporttest::Read(node.Bbs("CONFIG.DAT")), config));
}

}  // namespace
