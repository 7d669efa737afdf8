// pellix.ini: reading its sections, writing it whole, and taking over pellix.cfg.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "config/configuration.h"
#include "msgbase/message.h"
#include "tests/config/cfgtest.h"

namespace {

using cfgtest::ConfigDir;
using cfgtest::ReportSink;

// Each test starts from the "basic" fixture and a plain pellix.ini. Build makes objects in
// configuration-program mode. ReadIni and Akas let the tests compare what a given ini text turns
// into. The ReportSink collects reports so tests can check warnings by their text.
class MainIniTest : public ::testing::Test {
 protected:
  // The order matters: the fixture goes in first and the main ini after it. A test that writes
  // pellix.ini itself replaces the file SetUp left, and OlderKeywordFileIsConvertedOnce relies on
  // that file existing so it can remove it.
  void SetUp() override {
    dir.CopyFixture("basic");
    dir.WriteMainIni();
  }

  // A status other than csOk is recorded as a test failure, but the object is still returned so
  // the test goes on and reports its own checks too.
  std::unique_ptr<TCfgBase> Build() {
    auto cfg = std::make_unique<TCfgBase>(cmConfigProgram);
    EXPECT_EQ(cfg->Status, csOk);
    return cfg;
  }

  // Reads pellix.ini holding Text into an object freshly built from the
  // plain configuration.
  std::unique_ptr<TCfgBase> ReadIni(const std::string& Text) {
    // The plain ini goes first so the constructor starts from known values. Text then replaces the
    // file and is read into that same object, so a key missing from Text keeps the value the
    // constructor gave it.
    dir.WriteMainIni();
    auto cfg = Build();
    dir.Write("pellix.ini", Text);
    cfg->ReadMainIni();
    return cfg;
  }

  // Index 1 is the first address; the loop stops at the first index GetAka refuses. Each address
  // is turned into its text form so whole lists compare in one check.
  std::vector<std::string> Akas(TCfgBase& cfg) {
    std::vector<std::string> out;
    TNetAddr a;
    for (int32_t i = 1; cfg.GetAka(i, a); ++i) out.push_back(AddrToAddrStr(a));
    return out;
  }

  ConfigDir dir;
  ReportSink sink;
};

// The accessor lets one table check fields of different types, each widened to int64_t, against a
// value read from a single [PLXLIMITS] line.
struct LimitCase {
  std::string line;
  std::function<int64_t(const TCfgBase&)> field;
  int64_t expected;
};

// The expected values show the clamping: MAXPKTSIZE=50000 reads as 100000 while 250000 stays.
// MAXZIPSIZE=1000 becomes 64000, and MINDISKSPACE=300000000 becomes 200000000. MAXFILESOPEN=65556
// gives 20. An empty, blank or non-numeric value gives 0, and StaleBsyHours is 12 when no line is
// given.
TEST_F(MainIniTest, LimitsAreClampedAndAbsentKeysAreNoLimit) {
  const LimitCase cases[] = {
      {"MAXPKTSIZE=50000", [](const TCfgBase& c) { return c.MaxPktSize; }, 100000},
      {"MAXPKTSIZE=0", [](const TCfgBase& c) { return c.MaxPktSize; }, 0},
      {"", [](const TCfgBase& c) { return c.MaxPktSize; }, 0},
      {"MAXPKTSIZE=", [](const TCfgBase& c) { return c.MaxPktSize; }, 0},
      {"", [](const TCfgBase& c) { return c.MaxZipSize; }, 0},
      {"MAXPKTSIZE=200000", [](const TCfgBase& c) { return c.MaxZipSize; }, 0},
      {"", [](const TCfgBase& c) { return c.MinDiskSpace; }, 0},
      {"", [](const TCfgBase& c) { return c.StaleBsyHours; }, 12},
      {"MINDISKSPACE=0", [](const TCfgBase& c) { return c.MinDiskSpace; }, 0},
      {"MAXPKTSIZE=250000", [](const TCfgBase& c) { return c.MaxPktSize; }, 250000},
      {"MAXZIPSIZE=1000", [](const TCfgBase& c) { return c.MaxZipSize; }, 64000},
      {"MAXZIPSIZE=abc", [](const TCfgBase& c) { return c.MaxZipSize; }, 0},
      {"MINDISKSPACE=300000000", [](const TCfgBase& c) { return c.MinDiskSpace; }, 200000000},
      {"MAXFILESOPEN=65556", [](const TCfgBase& c) { return c.MaxFilesOpen; }, 20},
      {"DUPEDAYS=30", [](const TCfgBase& c) { return c.DupeDays; }, 30},
      {"HOLDDAYS=4", [](const TCfgBase& c) { return c.HoldDays; }, 4},
  };
  for (const LimitCase& c : cases) {
    // Every case reads into a fresh object, so a value clamped in one case cannot carry over into
    // the next.
    auto cfg = ReadIni("[PLXLIMITS]\n" + c.line + "\n");
    EXPECT_EQ(c.field(*cfg), c.expected) << c.line;
  }
}

// The bound is the key's value within (65524, 4000000]; any other value, or
// none, gives the default, which carries 2 MB texts whole.
TEST_F(MainIniTest, MaxMsgSizeSetsTheTextBoundWithinRange) {
  static const struct {
    const char* line;
    int32_t bound;
  } kCases[] = {{"MaxMsgSize=100000", 100000},   {"MaxMsgSize=4000000", 4000000},
                {"MAXMSGSIZE=5000000", 4000000}, {"MaxMsgSize=65524", 4000000},
                {"MaxMsgSize=65525", 65525},     {"", 4000000}};
  EXPECT_GT(kDefaultMsgSizeLimit, 2 * 1024 * 1024 + 1000);
  for (const auto& c : kCases) {
    // MsgSizeLimit is a global and outlives the object. Setting it to 70000 before each read shows
    // that the read itself set the expected bound, including the default ones.
    MsgSizeLimit = 70000;
    auto cfg = ReadIni(std::string("[PLXLIMITS]\n") + c.line + "\n");
    EXPECT_EQ(MsgSizeLimit, c.bound) << c.line;
  }
  // Restored so later tests see the default text bound.
  MsgSizeLimit = kDefaultMsgSizeLimit;
}

TEST_F(MainIniTest, OptionsCountOnlyTheValueOne) {
  auto cfg = Build();
  // Both options are on before the read, so each check below shows whether the read turned an
  // option off or left it alone.
  cfg->SetOption(optMultiline | optKillDupes, true);
  dir.Write("pellix.ini", "[PLXFLAGS]\nMULTILINE=yes\nTwoPassToss=1\nNoInfoMsg=0\n");
  cfg->ReadMainIni();
  // MULTILINE=yes clears the option: only the value 1 turns an option on, and any other value
  // present turns it off.
  EXPECT_FALSE(cfg->HasOption(optMultiline));
  EXPECT_TRUE(cfg->HasOption(optKillDupes));  // absent: left as it was
  EXPECT_TRUE(cfg->HasOption(optTwoPassToss));
  EXPECT_FALSE(cfg->HasOption(optNoInfoMsg));

  // Key names match in any case, and KILLAREAMGRNM=1 sets both manager flags at once.
  cfg = ReadIni("[PLXFLAGS]\nmultiline=1\nKILLAREAMGRNM=1\n");
  EXPECT_TRUE(cfg->HasOption(optMultiline));
  EXPECT_EQ(cfg->MgrOptions, mgrKillAreaMgrReq | mgrKillAreaMgrMsg);
}

TEST_F(MainIniTest, DebugIsOnForAnyValueAndNoZipOnlyForOne) {
  for (const char* value : {"0", "yes"}) {
    // DebugMode is a global that reading sets, so it is cleared before each read to show that this
    // read set it.
    DebugMode = false;
    auto cfg = ReadIni(std::string("[PLXFLAGS]\nDEBUG=") + value + "\nNOZIP=2\nLOGLEVEL=3\n");
    EXPECT_EQ(cfg->Debug, 1) << value;
    EXPECT_TRUE(DebugMode) << value;
    EXPECT_EQ(cfg->NoZip, 0);
    EXPECT_EQ(cfg->LogLevel, 3);
  }
  DebugMode = false;
  // An empty DEBUG value leaves debug off. NOZIP=1 is the only value that sets NoZip; NOZIP=2
  // above gave 0.
  auto cfg = ReadIni("[PLXFLAGS]\nNOZIP=1\nDEBUG=\n");
  EXPECT_EQ(cfg->Debug, 0);
  EXPECT_FALSE(DebugMode);
  EXPECT_EQ(cfg->NoZip, 1);
}

// Without MAINAKA a report is raised, and 240/3 has no zone, so it is refused with its line named.
// The list still holds 2:240/1 twice: once as the first address and again as an AKA line.
TEST_F(MainIniTest, AkaLinesWithoutMainAka) {
  auto cfg = ReadIni("[PLXAKA]\nAKA=2:240/1\nAKA=2:240/2\nAKA=240/3\n");
  EXPECT_TRUE(sink.Has("No Mainaka Statement in PELLIX.INI"));
  EXPECT_TRUE(sink.Has("Error in pellix.ini, line: 240/3"));
  EXPECT_EQ(Akas(*cfg), (std::vector<std::string>{"2:240/1", "2:240/1", "2:240/2"}));
}

// No addresses are read; the start-up check names the value.
TEST_F(MainIniTest, MainAkaWithoutZoneGivesNoAddresses) {
  // Built directly rather than through Build, because the start-up check is expected to fail here
  // and Build would record that as a test failure.
  dir.Write("pellix.ini", "[PLXAKA]\nMAINAKA=240/1\n");
  auto cfg = std::make_unique<TCfgBase>(cmConfigProgram);
  EXPECT_EQ(cfg->AkaCount(), 0);
  EXPECT_TRUE(sink.HasContaining("Wrong value MAINAKA=240/1 in [PLXAKA] of "));
}

// This pellix.ini sets only WorkPath and no [PLXAKA], so the two addresses come from the fixture's
// address file.
TEST_F(MainIniTest, WithoutAddressesTheAddressFileIsRead) {
  dir.Write("pellix.ini", "[PLXPATH]\nWorkPath=" + dir.Path("work") + "\n");
  auto cfg = Build();
  EXPECT_EQ(Akas(*cfg), (std::vector<std::string>{"2:240/1", "2:240/2"}));
}

TEST_F(MainIniTest, MailerAndMailboxNames) {
  auto cfg = ReadIni("[MAILER]\nMAILER=binkley\n[MAILBOX]\nMAILBOX=ra_250\n");
  EXPECT_EQ(cfg->Mailer, mtBinkley);
  EXPECT_EQ(cfg->Mailbox, mbxRA250);
  // Unknown names are ignored. Reading the same object again with xyz keeps the mailer and mailbox
  // from the first read.
  dir.Write("pellix.ini", "[MAILER]\nMAILER=xyz\n[MAILBOX]\nMAILBOX=xyz\n");
  cfg->ReadMainIni();
  EXPECT_EQ(cfg->Mailer, mtBinkley);
  EXPECT_EQ(cfg->Mailbox, mbxRA250);
}

// Backslashes become slashes, and folders get a trailing slash while file names do not. WorkPath,
// LogPath and SemaphorePath default to the base folder, and ImportLog to import.log in it. MSGDIR
// under [PLXPATH] replaces the netmail folder's PATH and makes the type 'N' even though BASETYP=J.
// SentArea is upper-cased.
TEST_F(MainIniTest, PathsGetSlashesDefaultsAndTheOlderMsgDir) {
  auto cfg = ReadIni(
      "[NETMAILFOLDER]\nBASETYP=J\nPATH=c:\\fido\\net\nDEFAULTZONE=2\nSENTAREA=sent.mail\n"
      "[PLXPATH]\nINBOUND=c:\\fido\\in\nECHOTOSSLOG=c:\\fido\\echotoss.log\nMSGDIR=/var/netmail\n");
  EXPECT_EQ(cfg->Inbound, "c:/fido/in/");
  EXPECT_EQ(cfg->EchoTossLog, "c:/fido/echotoss.log");
  EXPECT_EQ(cfg->WorkPath, dir.Base());
  EXPECT_EQ(cfg->LogPath, dir.Base());
  EXPECT_EQ(cfg->SemaphorePath, dir.Base());
  EXPECT_EQ(cfg->ImportLog, dir.Base() + "import.log");
  EXPECT_EQ(cfg->NetmailPath, "/var/netmail/");
  EXPECT_EQ(cfg->NetmailBaseTyp, 'N');
  EXPECT_EQ(cfg->DefaultZone, 2);
  EXPECT_EQ(cfg->SentArea, "SENT.MAIL");
  cfg = ReadIni("[NETMAILFOLDER]\nBASETYP=j\n");
  EXPECT_EQ(cfg->NetmailBaseTyp, 'J');  // type letters in any case
}

// Keys of [AREAEXPORTDEF1] are taken only when TEMPLATE is present. Without it ExportName stays
// "old". With it, a missing NAME clears ExportName.
TEST_F(MainIniTest, TemplateKeysAreReadOnlyWithATemplate) {
  auto cfg = Build();
  cfg->ExportName = "old";
  dir.Write("pellix.ini", "[AREAEXPORTDEF1]\nNAME=new\n");
  cfg->ReadMainIni();
  EXPECT_EQ(cfg->ExportName, "old");
  dir.Write("pellix.ini", "[AREAEXPORTDEF1]\nTEMPLATE=tpl.txt\nFILENAME=areas.lst\n");
  cfg->ReadMainIni();
  EXPECT_EQ(cfg->ExportTemplate, "tpl.txt");
  EXPECT_EQ(cfg->ExportFileName, "areas.lst");
  EXPECT_EQ(cfg->ExportName, "");
}

// The fixture supplies main aka 2:240/1, so the added address is written as the only Aka line. The
// expected text skips the stamp line and shows the writer's rules: WorkPath and MailerPath gain a
// slash but the netmail Path does not. An empty SentArea is still written, while the empty log
// paths, DupeDays=0 and MaxFilesOpen=12 are left out. Mailbox 99 writes an empty MAILBOX value.
TEST_F(MainIniTest, WriterPutsKeysInItsOrderAndSpelling) {
  auto cfg = Build();
  TNetAddr aka{2, 240, 2, 0};
  cfg->AddAka(aka);
  cfg->WorkPath = "/fido/work";
  cfg->Inbound = "/fido/in/";
  cfg->EchoTossLog = "/fido/echotoss.log";
  cfg->NetmailBaseTyp = 'J';
  cfg->NetmailPath = "/fido/netmail";
  cfg->SentArea = "";
  cfg->Mailer = mtBinkley;
  cfg->MailerPath = "/fido/binkd";
  cfg->Mailbox = 99;
  cfg->LogLevel = 2;
  cfg->Options = optKillDupes | optMultiline;
  cfg->Debug = 1;
  cfg->DupeDays = 0;
  cfg->MaxFilesOpen = 12;
  cfg->MgrOptions = mgrSendStartMsg;
  cfg->AreaMgrMsgFrom = "Robot";
  cfg->ImportLog = cfg->SemaphorePath = cfg->LogPath = "";
  cfg->MaxMsgSize = 0;
  cfg->MaxPktSize = 100000;
  cfg->MaxZipSize = 64000;
  cfg->MinDiskSpace = 5;
  cfg->WriteMainIni();

  std::string text = dir.Read("pellix.ini");
  ASSERT_EQ(text.rfind("; created ", 0), 0u);
  EXPECT_EQ(text.substr(text.find('\n') + 1),
            "\n[PLXAKA]\nMainAka=2:240/1\nAka=2:240/2\n\n"
            "[PLXPATH]\nWorkPath=/fido/work/\nInBound=/fido/in/\nECHOTOSSLOG=/fido/echotoss.log\n\n"
            "[NETMAILFOLDER]\nBaseTyp=J\nPath=/fido/netmail\nSentArea=\n\n"
            "[MAILER]\nMAILER=BINKLEY\nMailerPath=/fido/binkd/\n\n"
            "[MAILBOX]\nMAILBOX=\n\n"
            "[PLXFLAGS]\nLoglevel=2\nMultiline=1\nKillDupes=1\nDebug=1\n\n"
            "[PLXLIMITS]\nMaxMsgSize=0\nMaxPktSize=100000\nMaxZipSize=64000\nMinDiskSpace=5\n\n"
            "[AREAMGR]\nAreaMgrMsgFrom=Robot\nSendStartMsg=1\n\n");
  // Writing the file raises a report that names pellix.ini.
  EXPECT_TRUE(sink.HasContaining("pellix.ini"));
}

TEST_F(MainIniTest, EveryKeyIsWrittenInItsPlaceAndReadBack) {
  auto first = Build();
  first->AddAka(TNetAddr{2, 240, 2, 0});
  first->AddAka(TNetAddr{1, 1, 1, 0});
  // Member pointers let one table set every text field on the first object and check each one on
  // the second.
  const std::pair<std::string TCfgBase::*, const char*> texts[] = {
      {&TCfgBase::WorkPath, "/p/work/"},
      {&TCfgBase::UnsecInbound, "/p/unsec/"},
      {&TCfgBase::Inbound, "/p/in/"},
      {&TCfgBase::LocalInbound, "/p/local/"},
      {&TCfgBase::TmpInbound, "/p/tmpin/"},
      {&TCfgBase::Outbound, "/p/out/"},
      {&TCfgBase::TmpOutbound, "/p/tmpout/"},
      {&TCfgBase::HmbPath, "/p/hmb/"},
      {&TCfgBase::EzyMsgBase, "/p/ezy/"},
      {&TCfgBase::JamLog, "/p/jam/"},
      {&TCfgBase::EchoTossLog, "/p/echotoss.log"},
      {&TCfgBase::ImportLog, "/p/import.log"},
      {&TCfgBase::SemaphorePath, "/p/sem/"},
      {&TCfgBase::LogPath, "/p/log/"},
      {&TCfgBase::AreasBbs, "/p/areas.bbs"},
      {&TCfgBase::TimEdCfg, "/p/timed.cfg"},
      {&TCfgBase::GoldEdCfg, "/p/golded.cfg"},
      {&TCfgBase::SquishCfg, "/p/squish.cfg"},
      {&TCfgBase::NetmailPath, "/p/net/"},
      {&TCfgBase::SentArea, "SENT"},
      {&TCfgBase::MailerPath, "/p/mailer/"},
      {&TCfgBase::MailBoxPath, "/p/bbs/"},
      {&TCfgBase::AreaMgrMsgFrom, "AreaFix"},
      {&TCfgBase::ExportName, "List"},
      {&TCfgBase::ExportFileName, "/p/list.txt"},
      {&TCfgBase::ExportTemplate, "/p/list.tpl"},
  };
  for (const auto& [field, value] : texts) (*first).*field = value;
  first->NetmailBaseTyp = 'S';
  first->DefaultZone = 2;
  first->Mailer = mtTMailBinkley;
  first->Mailbox = mbxTelegard310;
  first->LogLevel = 3;
  first->Options = 0x7FFFFF;  // every option
  first->Debug = 1;
  first->DupeDays = 20;
  first->DupeMaxSaveDays = 30;
  first->DupeMaxSaveMsgs = 40000;
  first->MaxTime = 60;
  first->MaxMsgSize = 70000;
  first->MaxPktSize = 200000;
  first->MaxZipSize = 300000;
  first->MinDiskSpace = 5000000;
  first->MaxFilesOpen = 50;
  first->HoldDays = 7;
  first->MgrOptions = mgrKillAreaMgrReq | mgrKillAreaMgrMsg | mgrSendStartMsg;
  // The expected text gives each section and key in the writer's spelling and order, with every
  // flag from Options written as 1.
  first->WriteMainIni();

  std::string text = dir.Read("pellix.ini");
  EXPECT_EQ(text.substr(text.find('\n') + 1),
            "\n[PLXAKA]\nMainAka=2:240/1\nAka=2:240/2\nAka=1:1/1\n\n"
            "[PLXPATH]\nWorkPath=/p/work/\nUnSecInBound=/p/unsec/\nInBound=/p/in/\n"
            "LocalInbound=/p/local/\nTmpInbound=/p/tmpin/\nOutBound=/p/out/\n"
            "TmpOutBound=/p/tmpout/\nHMBPath=/p/hmb/\nEzyMsgBase=/p/ezy/\nJAMLOG=/p/jam/\n"
            "ECHOTOSSLOG=/p/echotoss.log\nIMPORTLOG=/p/import.log\nSemaphorePath=/p/sem/\n"
            "LogPath=/p/log/\nAreasBBS=/p/areas.bbs\nTimEdCfg=/p/timed.cfg\n"
            "GoldEdCfg=/p/golded.cfg\nSquishCfg=/p/squish.cfg\n\n"
            "[NETMAILFOLDER]\nBaseTyp=S\nPath=/p/net/\nDefaultZone=2\nSentArea=SENT\n\n"
            "[MAILER]\nMAILER=TMail_Binkleymode\nMailerPath=/p/mailer/\n\n"
            "[MAILBOX]\nMAILBOX=TELEGARD310\nMailBoxPath=/p/bbs/\n\n"
            "[PLXFLAGS]\nLoglevel=3\nMultiline=1\nTwoPassToss=1\nPathDupeCheck=1\n"
            "SeenByDupeCheck=1\nCRCDupeCheck=1\nKillDupes=1\nKillBadMails=1\nKill0ByteNM=1\n"
            "KillSentNM=1\nBounceBadDestNM=1\nHandleFAttachNM=1\nStrictAkaCheck=1\n"
            "UseEchoMailBBS=1\nPickAliasMsg=1\nNoInfoMsg=1\nSayErrDirect=1\nReturnReceipt=1\n"
            "AutoExportAreasBBS=1\nAutoExportTimEdCfg=1\nAutoExportGoldEdCfg=1\n"
            "AutoExportSquishCfg=1\nCopySentNetmail=1\nUnZipUnsecureInbound=1\nDebug=1\n\n"
            "[PLXLIMITS]\nDupeDays=20\nDupeMaxSaveDays=30\nDupeMaxSaveMsgs=40000\nMaxTime=60\n"
            "MaxMsgSize=70000\nMaxPktSize=200000\nMaxZipSize=300000\nMinDiskSpace=5000000\n"
            "MaxFilesOpen=50\nHoldDays=7\n\n"
            "[AREAMGR]\nAreaMgrMsgFrom=AreaFix\nKillAreaMgrMsg=1\nKillAreaMgrReq=1\n"
            "SendStartMsg=1\n\n"
            "[AREAEXPORTDEF1]\nName=List\nFileName=/p/list.txt\nTemplate=/p/list.tpl\n\n");

  // A second object built from the file the first one wrote; every value checked below must
  // survive the round trip.
  auto second = Build();
  for (const auto& [field, value] : texts) EXPECT_EQ((*second).*field, value);
  EXPECT_EQ(Akas(*second), (std::vector<std::string>{"2:240/1", "2:240/2", "1:1/1"}));
  EXPECT_EQ(second->NetmailBaseTyp, 'S');
  EXPECT_EQ(second->DefaultZone, 2);
  EXPECT_EQ(second->Mailer, mtTMailBinkley);
  EXPECT_EQ(second->Mailbox, mbxTelegard310);
  EXPECT_EQ(second->LogLevel, 3);
  EXPECT_EQ(second->Options, 0x7FFFFFu);
  EXPECT_EQ(second->Debug, 1);
  EXPECT_EQ(second->DupeDays, 20);
  EXPECT_EQ(second->DupeMaxSaveDays, 30);
  EXPECT_EQ(second->DupeMaxSaveMsgs, 40000);
  EXPECT_EQ(second->MaxTime, 60);
  EXPECT_EQ(second->MaxMsgSize, 70000);
  // Reading MaxMsgSize also sets the global text bound, so the global is checked alongside the
  // field.
  EXPECT_EQ(MsgSizeLimit, 70000);
  EXPECT_EQ(second->MaxPktSize, 200000);
  EXPECT_EQ(second->MaxZipSize, 300000);
  EXPECT_EQ(second->MinDiskSpace, 5000000);
  EXPECT_EQ(second->MaxFilesOpen, 50);
  EXPECT_EQ(second->HoldDays, 7);
  EXPECT_EQ(second->MgrOptions, first->MgrOptions);
  // Both globals are restored because the read above changed them for the rest of the process.
  MsgSizeLimit = kDefaultMsgSizeLimit;
  DebugMode = false;
}

// MSGDIR and the [FOREIGN] section are read but never written back. The netmail path MSGDIR gave
// still reaches the second object through the written file, and NOZIP survives the rewrite.
TEST_F(MainIniTest, WrittenFileReadsBackKeepsNoZipAndDropsReaderOnlyKeys) {
  dir.WriteMainIni(
      "InBound=/in\nOutBound=/out\nMSGDIR=" + dir.Path("netmail") +
      "\n[PLXFLAGS]\nNOZIP=1\nCRCDupeCheck=1\nLOGLEVEL=4\n[MAILER]\nMAILER=xenia\n"
      "[MAILBOX]\nMAILBOX=PB_215\n[PLXLIMITS]\nMAXPKTSIZE=200000\nDUPEMAXSAVEDAYS=10\n"
      "MAXFILESOPEN=40\n[AREAMGR]\nKILLAREAMGRREQ=1\nAREAMGRMSGFROM=AreaFix\n"
      "[AREAEXPORTDEF1]\nTEMPLATE=t.tpl\nNAME=List\nFILENAME=l.txt\n[FOREIGN]\nKEY=1\n");
  auto first = Build();
  first->WriteMainIni();
  std::string text = dir.Read("pellix.ini");
  for (const char* gone : {"MSGDIR", "FOREIGN"})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone;

  auto second = Build();
  EXPECT_EQ(second->Inbound, first->Inbound);
  EXPECT_EQ(second->Outbound, "/out/");
  EXPECT_EQ(second->NetmailPath, first->NetmailPath);
  EXPECT_EQ(second->NetmailBaseTyp, 'N');
  EXPECT_EQ(second->Options, first->Options);
  EXPECT_EQ(second->LogLevel, 4);
  EXPECT_EQ(second->Mailer, mtXenia);
  EXPECT_EQ(second->Mailbox, mbxPB215);
  EXPECT_EQ(second->MaxPktSize, 200000);
  EXPECT_EQ(second->DupeMaxSaveDays, 10);
  EXPECT_EQ(second->MaxFilesOpen, 40);
  EXPECT_EQ(second->MgrOptions, mgrKillAreaMgrReq);
  EXPECT_EQ(second->AreaMgrMsgFrom, "AreaFix");
  EXPECT_EQ(second->ExportTemplate, "t.tpl");
  EXPECT_EQ(second->ExportName, "List");
  EXPECT_EQ(second->ExportFileName, "l.txt");
  EXPECT_EQ(Akas(*second), Akas(*first));
  EXPECT_EQ(second->NoZip, 1);
}

TEST_F(MainIniTest, OlderKeywordFileIsConvertedOnce) {
  // The ini that SetUp wrote must be gone, otherwise the keyword file would not be taken over.
  ASSERT_TRUE(std::filesystem::remove(dir.Path("pellix.ini")));
  // Keyword values get the ini rules: MaxPktSize 50000 becomes 100000 and Maxzipsize 1000 becomes
  // 64000. MaxTime 2 reads as 5, HoldDays x as 0 and DupeDays 10 as 0. secpktdir sets
  // LocalInbound, hmbdir sets JamLog, and KillAreaMgrNM sets only the request flag.
  dir.Write("pellix.cfg", "; old style\nMultiLine\nmailer BINKLEY\nworkdir " + dir.Path("work") +
                              "\nmsgdir " + dir.Path("netmail") +
                              "\nsecpktdir /sec\nhmbdir /hmb\nMaxPktSize 50000\nMaxzipsize 1000\n"
                              "DupeDays 10\nMaxTime 2\nHoldDays x\nKillDupes\nKillAreaMgrNM\n");
  auto cfg = Build();
  EXPECT_TRUE(cfg->HasOption(optMultiline | optKillDupes));
  EXPECT_EQ(cfg->Mailer, mtBinkley);
  EXPECT_EQ(cfg->WorkPath, dir.Path("work/"));
  EXPECT_EQ(cfg->NetmailPath, dir.Path("netmail/"));
  EXPECT_EQ(cfg->NetmailBaseTyp, 'N');
  EXPECT_EQ(cfg->LocalInbound, "/sec/");
  EXPECT_EQ(cfg->JamLog, "/hmb/");
  EXPECT_EQ(cfg->EchoTossLog, dir.Base() + "ECHOTOSS.LOG");
  EXPECT_EQ(cfg->MaxPktSize, 100000);
  EXPECT_EQ(cfg->MaxZipSize, 64000);
  EXPECT_EQ(cfg->DupeDays, 0);
  EXPECT_EQ(cfg->MaxTime, 5);
  EXPECT_EQ(cfg->HoldDays, 0);
  EXPECT_EQ(cfg->MgrOptions, mgrKillAreaMgrReq);
  EXPECT_TRUE(sink.Has("convert pellix.cfg -> pellix.ini"));
  // pellix.cfg is gone and plx_cfg.old exists, so a later start cannot convert the keyword file
  // again.
  EXPECT_FALSE(dir.Exists("pellix.cfg"));
  EXPECT_TRUE(dir.Exists("plx_cfg.old"));

  // This build reads the pellix.ini the conversion wrote, and the converted values come back
  // unchanged.
  auto again = Build();
  EXPECT_EQ(again->Mailer, mtBinkley);
  EXPECT_EQ(again->MaxZipSize, 64000);
  EXPECT_EQ(again->LocalInbound, "/sec/");
}

TEST_F(MainIniTest, EmptyConfigurationDirectoryIsFatal) {
  auto cfg = Build();
  // Status is reset first, so csFatal can only come from reading with an empty base folder.
  cfg->Status = csOk;
  cfg->BasePath.clear();
  cfg->ReadMainIni();
  EXPECT_EQ(cfg->Status, csFatal);
}

}  // namespace
