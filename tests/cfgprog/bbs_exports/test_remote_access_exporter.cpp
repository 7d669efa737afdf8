// RemoteAccess's messages.ra (and messages.rdx of 2.50), byte for byte on a
// template filled with 0xAA, and the set-up checks that keep the export off.
#include <gtest/gtest.h>

#include "cfgprog/bbs_exports/mailbox_export.h"
#include "config/configuration.h"
#include "tests/cfgprog/bbs_exports/exporttest.h"

namespace {

using namespace exporttest;

constexpr TNetAddr kOwn{2, 240, 1, 0};

// config.ra: its version, the folder of messages.ra, ten addresses (kOwn at
// 3 and 7) and the semaphore folder, as DOS paths.
std::string ConfigRa(uint16_t Version) {
  std::string c = Filled(6335);
  Patch(c, 0, U16(Version));
  Patch(c, 1058, Pstr("C:\\MSGS"));
  for (uint16_t i = 0; i < 10; ++i)
    Patch(c, 1180 + 8 * i, Addr(i == 3 || i == 7 ? kOwn : TNetAddr{1, 1, i, 0}));
  Patch(c, 3031, Pstr("C:\\SEM\\"));
  return c;
}

class RemoteAccess : public ::testing::Test {
 protected:
  RemoteAccess() {
    std::filesystem::create_directories(node.Bbs("msgs"));
    std::filesystem::create_directories(node.Bbs("sem"));
    node.cfg->MailBoxPath = node.Bbs();
    node.cfg->BbsDrive = "C:";
    node.cfg->BbsRoot = node.Bbs();
  }
  bool Export(uint16_t Type) {
    node.sink.reports.clear();
    return MailboxExport(node.cfg.get(), Type);
  }
  std::string Messages() const { return Read(node.Bbs("msgs/messages.ra")); }

  Node node;
};

TEST_F(RemoteAccess, Ra200WritesItsFieldsAndKeepsTheRest) {
  Write(node.Bbs("config.ra"), ConfigRa(512));
  std::string fido = Filled(224);
  Patch(fido, 4, Pstr("FIDO"));
  Patch(fido, 47, "\xAE");  // a JAM area; 0x04 set
  Patch(fido, 145, Pstr("C:\\MSGS\\FIDO"));
  Write(node.Bbs("msgs/messages.ra"), fido);
  TAreaRec* a = node.Add("FIDO", 1, 'J', 'E');
  a->Path = node.Bbs("msgs/FIDO");
  a->Desc = "Fido echo";
  a->Origin = "Pellix";
  a->MainAka = kOwn;
  a->DaysOld = 300;
  a->MaxMsgs = 1000;
  node.Add("HMB", 3, 'H', 'L')->MainAka = {9, 9, 9, 0};

  EXPECT_TRUE(Export(mbxRemoteAccess));

  std::string rec1 = fido;
  Patch(rec1, 4, Pstr("Fido echo"));
  Patch(rec1, 45, "\x02\x02\xAA\x2C");  // kinds, 0x04 cleared, 300 & 0xff
  Patch(rec1, 50, U16(1000));
  Patch(rec1, 82, Pstr("Pellix"));
  Patch(rec1, 143, "\x07");                  // the last of the two equal addresses
  Patch(rec1, 145, Pstr("C:\\msgs\\FIDO"));  // the configured path, mapped
  std::string rec3(224, '\0');
  Patch(rec3, 4, Pstr("HMB"));
  Patch(rec3, 62, U16(32000));
  Patch(rec3, 72, U16(32000));
  EXPECT_EQ(Messages(), rec1 + std::string(224, '\0') + rec3);
  EXPECT_EQ(Read(node.Bbs("msgs/messages.bak")), fido);
  EXPECT_TRUE(
      node.sink.HasError("Aka 9:9/9 is missing from the bulletin board's configuration: HMB"));
  EXPECT_TRUE(node.sink.Has("Mailbox export finished"));
}

// A Hudson record keeps no JAM path nor the JAM bit; a JAM record gets both.
TEST_F(RemoteAccess, BaseTypeSetsTheJamBitAndPath) {
  Write(node.Bbs("config.ra"), ConfigRa(512));
  std::string jamRec = Filled(224);
  Patch(jamRec, 4, Pstr("TOHMB"));
  Patch(jamRec, 47, "\x2A");
  Write(node.Bbs("msgs/messages.ra"), jamRec + jamRec);
  node.Add("TOHMB", 1, 'H', 'E');
  node.Add("TOJAM", 2, 'J', 'E')->Path = "/var/spool/fido/tojam";

  Export(mbxRemoteAccess);

  std::string got = Messages();
  ASSERT_EQ(got.size(), 448u);
  EXPECT_EQ(got[47], '\x2A');
  EXPECT_EQ(got.substr(145, 1), Pstr(""));
  EXPECT_EQ(got[224 + 47], '\xAA');                                     // 0x80 set, 0x04 cleared
  EXPECT_EQ(got.substr(224 + 145, 22), Pstr("/var/spool/fido/tojam"));  // outside BbsRoot
}

TEST_F(RemoteAccess, Ra250FindsRecordsThroughTheIndex) {
  Write(node.Bbs("config.ra"), ConfigRa(592));
  std::string hud5 = Filled(224);
  Patch(hud5, 0, U16(5));
  Patch(hud5, 4, Pstr("HUD5"));
  Patch(hud5, 47, "\x2A");
  const std::string stray = Filled(224);
  Write(node.Bbs("msgs/messages.ra"), hud5 + stray);
  // Area 5 at record 1; area 7 at record 40, past the end of the file.
  Write(node.Bbs("msgs/messages.rdx"),
        U16(0) + U16(0) + U16(0) + U16(0) + U16(1) + U16(0) + U16(40));
  node.Add("HUD5", 5, 'H', 'E')->MainAka = kOwn;
  node.Add("NEW9", 9, 'J', 'E')->MainAka = kOwn;
  node.Add("AREA7", 7, 'H', 'E')->MainAka = kOwn;

  Export(mbxRA250);

  std::string got = Messages();
  ASSERT_EQ(got.size(), 4u * 224);
  EXPECT_EQ(got.substr(0, 2), U16(5));
  EXPECT_EQ(got.substr(4, 5), Pstr("HUD5"));
  EXPECT_EQ(got.substr(224, 224), stray);
  EXPECT_EQ(got.substr(448, 2), U16(9));
  EXPECT_EQ(got.substr(452, 5), Pstr("NEW9"));
  EXPECT_EQ(got.substr(672, 2), U16(7));
  EXPECT_EQ(got.substr(676, 6), Pstr("AREA7"));
  EXPECT_EQ(Read(node.Bbs("msgs/messages.rdx")),
            U16(0) + U16(0) + U16(0) + U16(0) + U16(1) + U16(0) + U16(4) + U16(0) + U16(3));
}

// 2.50: an area found at a lower number moves to its own; its old record
// loses number, name and JAM path, and its index entry.
TEST_F(RemoteAccess, Ra250MovedRecordIsBlankedAndUnindexed) {
  Write(node.Bbs("config.ra"), ConfigRa(592));
  std::string fido = Filled(224);
  Patch(fido, 0, U16(1));
  Patch(fido, 4, Pstr("FIDO"));
  Patch(fido, 47, "\x80");
  Patch(fido, 145, Pstr("/jam/fido"));
  std::string other = Filled(224);
  Patch(other, 0, U16(2));
  Patch(other, 4, Pstr("OTHER"));
  Write(node.Bbs("msgs/messages.ra"), fido + other);
  Write(node.Bbs("msgs/messages.rdx"), U16(1) + U16(2));
  TAreaRec* a = node.Add("FIDO", 2, 'J', 'E');
  a->Path = "/jam/fido";
  a->MainAka = kOwn;

  EXPECT_TRUE(Export(mbxRA250));

  std::string got = Messages();
  ASSERT_EQ(got.size(), 448u);
  std::string moved = got.substr(224);
  EXPECT_EQ(moved.substr(0, 2), U16(2));
  EXPECT_EQ(moved.substr(4, 5), Pstr("FIDO"));
  std::string blanked = moved;
  Patch(blanked, 0, U16(0));
  Patch(blanked, 4, Pstr(""));
  Patch(blanked, 145, Pstr(""));
  EXPECT_EQ(got.substr(0, 224), blanked);
  EXPECT_EQ(Read(node.Bbs("msgs/messages.rdx")), U16(0) + U16(2));
}

// Renaming messages.rdx into place fails after messages.ra was: both files
// stay as they were, byte for byte, and the restore is reported.

TEST_F(RemoteAccess, FailedWriteRestoresEveryFile) {
  Write(node.Bbs("config.ra"), ConfigRa(592));
  const std::string ra = Filled(224);
  const std::string rdx = U16(0);
  Write(node.Bbs("msgs/messages.ra"), ra);
  Write(node.Bbs("msgs/messages.rdx"), rdx);
  node.Add("NEW", 3, 'H', 'E')->MainAka = kOwn;
  {
    FailingRename env("messages.rdx");
    EXPECT_FALSE(Export(mbxRA250));
  }
  EXPECT_EQ(Messages(), ra);
  EXPECT_EQ(Read(node.Bbs("msgs/messages.rdx")), rdx);
  EXPECT_TRUE(node.sink.Has("putting the backup back: " + node.Bbs("msgs/messages.ra")));
  EXPECT_TRUE(node.sink.Has("putting the backup back: " + node.Bbs("msgs/messages.rdx")));
  EXPECT_TRUE(node.sink.HasError("could not be written"));
  EXPECT_FALSE(node.sink.HasError("could not be put back"));
}

struct SetupCase {
  const char* name;
  uint16_t type;
  uint16_t version;  // 0: no config.ra
  bool busy;
  std::string report;
};

// A set-up that fails says why and changes no file of the BBS.
TEST_F(RemoteAccess, FailedSetupWritesNothing) {
  const std::vector<SetupCase> cases = {
      {"2.0x without config.ra", mbxRemoteAccess, 0, false,
       "Mailbox export: an error occurred, error number 100"},
      {"2.50 without config.ra", mbxRA250, 0, false,
       "Mailbox export: no path to the bulletin board given"},
      {"2.50 config.ra for 2.0x", mbxRemoteAccess, 592, false,
       "Mailbox export: the wrong bulletin-board version is configured"},
      {"2.0x config.ra for 2.50", mbxRA250, 512, false,
       "Mailbox export: the wrong bulletin-board version is configured"},
      {"2.0x user online", mbxRemoteAccess, 512, true,
       "Mailbox export: a user is online, no export"},
      {"2.50 user online", mbxRA250, 592, true, "Mailbox export: a user is online, no export"},
  };
  const std::string ra = Filled(224);
  for (const SetupCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(node.Bbs("config.ra"));
    std::filesystem::remove(node.Bbs("sem/RABUSY.3"));
    if (c.version) Write(node.Bbs("config.ra"), ConfigRa(c.version));
    if (c.busy) Write(node.Bbs("sem/RABUSY.3"), "");
    Write(node.Bbs("msgs/messages.ra"), ra);
    node.Add("AREA" + std::to_string(c.type), 1, 'H', 'E');
    EXPECT_FALSE(Export(c.type));
    EXPECT_TRUE(node.sink.HasError(c.report));
    EXPECT_EQ(Messages(), ra);
    EXPECT_FALSE(std::filesystem::exists(node.Bbs("msgs/messages.rdx")));
    EXPECT_FALSE(std::filesystem::exists(node.Bbs("msgs/messages.bak")));
    EXPECT_TRUE(node.sink.Lacks("Mailbox export finished"));
  }
}

// Damaged files: nothing read from them is taken on trust.
TEST_F(RemoteAccess, DamagedFilesAreNotTrusted) {
  // A config.ra cut short is refused before anything is written.
  Write(node.Bbs("config.ra"), ConfigRa(512).substr(0, 6000));
  Write(node.Bbs("msgs/messages.ra"), Filled(224));
  node.Add("AREA", 2, 'H', 'E')->MainAka = kOwn;
  EXPECT_FALSE(Export(mbxRemoteAccess));
  EXPECT_TRUE(node.sink.HasError("error number 100"));
  EXPECT_EQ(Messages(), Filled(224));

  // A folder whose length byte runs past its field names no folder.
  std::string config = ConfigRa(512);
  config[1058] = '\xFF';
  Write(node.Bbs("config.ra"), config);
  EXPECT_FALSE(Export(mbxRemoteAccess));
  EXPECT_EQ(Messages(), Filled(224));

  // A short last record gives way to the record appended after the whole ones.
  Write(node.Bbs("config.ra"), ConfigRa(512));
  Write(node.Bbs("msgs/messages.ra"), Filled(224) + Filled(100));
  EXPECT_TRUE(Export(mbxRemoteAccess));
  std::string got = Messages();
  ASSERT_EQ(got.size(), 448u);
  EXPECT_EQ(got.substr(0, 224), Filled(224));
  EXPECT_EQ(got.substr(228, 5), Pstr("AREA"));

  // 2.50: the odd last byte of an index is no entry; the table grows over it.
  Write(node.Bbs("config.ra"), ConfigRa(592));
  Write(node.Bbs("msgs/messages.ra"), "");
  Write(node.Bbs("msgs/messages.rdx"), U16(0) + "\x07");
  EXPECT_TRUE(Export(mbxRA250));
  EXPECT_EQ(Read(node.Bbs("msgs/messages.rdx")), U16(0) + U16(1));
  EXPECT_EQ(Messages().substr(0, 2), U16(2));
}

// Without MailBoxPath and without the variable RA, config.ra is looked for
// in the current folder.
TEST_F(RemoteAccess, WithoutPathTheCurrentFolder) {
  node.cfg->MailBoxPath.clear();
  unsetenv("RA");
  EXPECT_EQ(MailboxSystemPath(node.cfg.get(), mbxRemoteAccess), "./");
  Write(node.Bbs("config.ra"), ConfigRa(512));
  Write(node.Bbs("msgs/messages.ra"), "");
  node.Add("HERE", 1, 'H', 'E')->MainAka = kOwn;
  std::string cwd;
  ASSERT_EQ(platform::Env::Default()->GetCurrentDir(&cwd), 0);
  ASSERT_EQ(platform::Env::Default()->SetCurrentDir(node.Bbs()), 0);
  Export(mbxRemoteAccess);
  ASSERT_EQ(platform::Env::Default()->SetCurrentDir(cwd), 0);
  EXPECT_EQ(Messages().substr(4, 5), Pstr("HERE"));

  // The variable names the BBS folder.
  setenv("RA", node.Bbs("msgs").c_str(), 1);
  EXPECT_EQ(MailboxSystemPath(node.cfg.get(), mbxRemoteAccess), node.Bbs("msgs/"));
  unsetenv("RA");
}

}  // namespace
