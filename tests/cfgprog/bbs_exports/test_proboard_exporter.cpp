// ProBoard's message-area files, byte for byte: a template filled with 0xAA
// shows which bytes the export writes and which it keeps.
#include <gtest/gtest.h>

#include "cfgprog/bbs_exports/mailbox_export.h"
#include "config/configuration.h"
#include "tests/cfgprog/bbs_exports/exporttest.h"

namespace {

using namespace exporttest;

// Builds ProBoard message-area files from Filled records and patches, runs MailboxExport for each
// ProBoard type, and compares the records byte for byte. PbOffsets holds the offsets that differ
// between the 500-byte messages.pb layout and the 312-byte msgareas.pb layout, so EchoRecord and
// the moved-record test serve both. An area's address is written as its index in aka.pro or
// aka.pb. FailingOpen swaps the platform environment so that opening messages.pb fails.
constexpr TNetAddr kOwn{2, 240, 1, 0};
constexpr TNetAddr kOther{2, 240, 5, 0};

// Where an echomail record of each version keeps what names it.
struct PbOffsets {
  uint16_t type;
  const char* file;
  // Bytes 0 up to nameEnd hold the number and the name; tagWidth is how many bytes the tag field
  // takes from tag.
  size_t rec, kind, baseType, path, tag, tagWidth, nameEnd;
};
const PbOffsets kPb212{mbxPB212, "messages.pb", 500, 85, 87, 88, 308, 61, 85};
const PbOffsets kPb200{mbxProBoard, "msgareas.pb", 312, 35, 37, 38, 255, 21, 35};

// The export finds this record by its tag. Az adds one terminating zero, so "Fido Germany" takes
// 13 bytes at offset 4.
std::string EchoRecord(const PbOffsets& O, const std::string& Name, const std::string& Tag,
                       const std::string& Path) {
  std::string rec = Filled(O.rec);
  Patch(rec, 4, Az(Name));
  Patch(rec, O.kind, "\x02");
  Patch(rec, O.baseType, "\x03");
  Patch(rec, O.path, Az(Path));
  Patch(rec, O.tag, Az(Tag));
  return rec;
}

class ProBoard : public ::testing::Test {
 protected:
  // Mapping /bbs to C: turns FidoGer's /bbs/MSG/FIDOGER into C:\MSG\FIDOGER, the path EchoRecord
  // already holds.
  ProBoard() {
    node.cfg->MailBoxPath = node.Bbs();
    node.cfg->BbsDrive = "C:";
    node.cfg->BbsRoot = "/bbs";
  }
  void Export(uint16_t Type) {
    node.sink.reports.clear();
    MailboxExport(node.cfg.get(), Type);
  }
  // An echomail JAM area with every field the export writes set.
  TAreaRec* FidoGer(uint16_t Nr) {
    TAreaRec* a = node.Add("FIDO.GER", Nr, 'J', 'E');
    a->Desc = "Fido Germany";
    a->Path = "/bbs/MSG/FIDOGER";
    a->Origin = "Pellix node";
    a->MainAka = kOwn;
    a->DaysOld = 30;
    a->MaxMsgs = 500;
    a->Group = '*';
    return a;
  }

  Node node;
};

// Areas 2, 4 and 5 on a three-record file: record 2 is FIDO.GER's own, records 1 and 3 stay
// untouched, and records 4 and 5 are new and start from zeros.
TEST_F(ProBoard, Pb212WritesItsFieldsAndKeepsTheRest) {
  const std::string tmpl = Filled(500);
  const std::string fido = EchoRecord(kPb212, "Fido Germany", "FIDO.GER", "C:\\MSG\\FIDOGER");
  Write(node.Bbs("messages.pb"), tmpl + fido + tmpl);
  // The last of two equal addresses gives the index.
  Write(node.Bbs("aka.pro"), Addr(kOwn) + Addr(kOther) + Addr(kOwn));
  FidoGer(2);
  node.Add("HUDSON", 4, 'H', 'N');
  TAreaRec* local = node.Add("NEWAREA", 5, 'S', 'L');
  local->Path = "/bbs/MSG/NEW";
  local->MainAka = {2, 240, 9, 0};  // not the BBS's address

  Export(mbxPB212);

  // kOwn is entries 0 and 2 of aka.pro, so the index word at 262 is 2. Days and maximum are words
  // at 266 and 268, the origin goes at 200, and fields that already match are left as they were.
  std::string rec2 = fido;
  Patch(rec2, 0, U16(2));
  Patch(rec2, 86, "\x02");
  Patch(rec2, 200, Az("Pellix node"));
  Patch(rec2, 262, U16(2));
  Patch(rec2, 266, U16(30));
  Patch(rec2, 268, U16(500));
  Patch(rec2, 386, "\x01");
  // A Hudson area gets no path; the word at 2 carries its number 4, and bytes 85 to 87 hold 1, 1
  // and 0.
  std::string rec4(500, '\0');
  Patch(rec4, 0, U16(4));
  Patch(rec4, 2, U16(4));
  Patch(rec4, 4, Az("HUDSON"));
  Patch(rec4, 85, "\x01\x01\x00");
  Patch(rec4, 180, U16(32000));
  Patch(rec4, 262, U16(2));  // no address of its own: the node's main address
  Patch(rec4, 190, U16(32000));
  Patch(rec4, 308, Az("HUDSON"));
  // 2:240/9 is not in aka.pro, so the word at 262 stays 0.
  std::string rec5(500, '\0');
  Patch(rec5, 0, U16(5));
  Patch(rec5, 4, Az("NEWAREA"));
  Patch(rec5, 87, "\x01");
  Patch(rec5, 88, Az("C:\\MSG\\NEW"));
  Patch(rec5, 180, U16(32000));
  Patch(rec5, 190, U16(32000));
  Patch(rec5, 308, Az("NEWAREA"));
  std::string got = Read(node.Bbs("messages.pb"));
  ASSERT_EQ(got.size(), 5u * 500);
  EXPECT_EQ(got.substr(0, 500), tmpl);
  EXPECT_EQ(got.substr(500, 500), rec2);
  EXPECT_EQ(got.substr(1000, 500), tmpl);
  EXPECT_EQ(got.substr(1500, 500), rec4);
  EXPECT_EQ(got.substr(2000, 500), rec5);
  EXPECT_EQ(Read(node.Bbs("messages.bak")), tmpl + fido + tmpl);
  EXPECT_TRUE(node.sink.Has("Mailbox export finished"));
}

// Version 2.00 stores the number, address index, days and maximum as 32-bit values at 0, 199, 207
// and 211. kOwn is the second aka.pb entry, so its index is 1.
TEST_F(ProBoard, Pb200WritesItsFieldsAndKeepsTheRest) {
  std::string fido = Filled(312);
  Patch(fido, 4, Az("Fido Germany"));
  Patch(fido, 35, "\x02");
  Patch(fido, 37, "\x03");
  Patch(fido, 38, Az("C:\\MSG\\FIDOGER"));
  Patch(fido, 255, Az("FIDO.GER"));
  Write(node.Bbs("msgareas.pb"), fido);
  Write(node.Bbs("aka.pb"), Addr(kOther) + Addr(kOwn));
  FidoGer(1);
  node.Add("HUDSON", 2, 'H', 'E')->Desc = std::string(40, 'd');

  Export(mbxProBoard);

  std::string rec1 = fido;
  Patch(rec1, 0, U32(1));
  Patch(rec1, 36, "\x02");
  Patch(rec1, 137, Az("Pellix node"));
  Patch(rec1, 199, U32(1));
  Patch(rec1, 207, U32(30));
  Patch(rec1, 211, U32(500));
  Patch(rec1, 293, "\x01");
  std::string rec2(312, '\0');
  Patch(rec2, 0, U32(2));  // no Hudson board word on 2.00
  // A 40-character description is cut to the 30 characters the name field holds.
  Patch(rec2, 4, Az(std::string(30, 'd')));
  Patch(rec2, 35, "\x02\x02\x00");
  Patch(rec2, 125, U16(32000));
  Patch(rec2, 131, U16(32000));
  Patch(rec2, 199, U32(1));  // no address of its own: the node's main address
  Patch(rec2, 255, Az("HUDSON"));
  EXPECT_EQ(Read(node.Bbs("msgareas.pb")), rec1 + rec2);
}

// An area whose record stands below its number moves up; its old record
// loses its number, name and tag, and keeps the rest.
TEST_F(ProBoard, MovedRecordIsBlankedAtItsOldPlace) {
  for (const PbOffsets& o : {kPb212, kPb200}) {
    SCOPED_TRACE(o.file);
    // A fresh Node with no drive mapping keeps the Linux paths, which EchoRecord uses as well.
    Node n;
    n.cfg->MailBoxPath = n.Bbs();
    const std::string fido = EchoRecord(o, "Fido Germany", "FIDO.GER", "/MSG/FIDOGER");
    const std::string other = EchoRecord(o, "Other", "OTHER", "/MSG/OTHER");
    Write(n.Bbs(o.file), fido + Filled(o.rec) + other);
    TAreaRec* a = n.Add("FIDO.GER", 3, 'J', 'E');
    a->Desc = "Fido Germany";
    a->Path = "/MSG/FIDOGER";
    MailboxExport(n.cfg.get(), o.type);

    std::string got = Read(n.Bbs(o.file));
    // Record 3 held OTHER and is overwritten by FIDO.GER's record. For messages.pb the blanking
    // zeroes bytes 0 to 84 and the 61 tag bytes from 308.
    ASSERT_EQ(got.size(), 3 * o.rec);
    std::string moved = got.substr(2 * o.rec, o.rec);
    EXPECT_EQ(moved.substr(4, 13), Az("Fido Germany"));
    // The first two bytes of the number match U16(3) in both layouts.
    EXPECT_EQ(moved.substr(0, 2), U16(3));
    std::string blanked = moved;
    Patch(blanked, 0, std::string(o.nameEnd, '\0'));  // number and name
    Patch(blanked, o.tag, std::string(o.tagWidth, '\0'));
    EXPECT_EQ(got.substr(0, o.rec), blanked);
    EXPECT_EQ(got.substr(o.rec, o.rec), Filled(o.rec));
  }
}

struct LimitCase {
  uint16_t type;
  uint16_t nr;
  char baseTyp;
  bool exported;
};

// Version 2.12 takes numbers up to 10000, and 2.00 goes past that; 2.15 exports the 'N' base but
// not 'P' or 'E'. An exported area nr makes the file nr records long, for example 10000 × 500 =
// 5,000,000 bytes.
TEST_F(ProBoard, WhichAreasGo) {
  const std::vector<LimitCase> cases = {
      {mbxPB212, 10000, 'J', true}, {mbxPB212, 10001, 'J', false}, {mbxProBoard, 10001, 'J', true},
      {mbxPB215, 3, 'P', false},    {mbxPB215, 3, 'E', false},     {mbxPB215, 3, 'N', true},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.nr << " " << c.baseTyp);
    Node n;
    n.cfg->MailBoxPath = n.Bbs();
    n.Add("AREA", c.nr, c.baseTyp, 'L');
    MailboxExport(n.cfg.get(), c.type);
    size_t recSize = c.type == mbxProBoard ? 312 : 500;
    std::string file = Read(n.Bbs(c.type == mbxProBoard ? "msgareas.pb" : "messages.pb"));
    EXPECT_EQ(file.size(), c.exported ? c.nr * recSize : 0u);
  }
}

// Without aka.pro the error names the missing path, yet the record is still written, with 0 as its
// address index at 262.
TEST_F(ProBoard, MissingAkaFileIsReportedAndTheExportGoesOn) {
  FidoGer(1);
  Export(mbxPB215);
  EXPECT_TRUE(node.sink.HasError("AKA file not found: " + node.Bbs("aka.pro")));
  std::string got = Read(node.Bbs("messages.pb"));
  ASSERT_EQ(got.size(), 500u);
  EXPECT_EQ(got.substr(262, 2), U16(0));
  EXPECT_TRUE(node.sink.Has("Exporting the message areas to Proboard 2.15"));
}

// messages.pb that cannot be opened: error 100, and no file is written.
class FailingOpen : public platform::EnvWrapper {
 public:
  // Installs itself as the DOS environment and keeps the one it replaced, which the destructor
  // puts back.
  FailingOpen() : EnvWrapper(platform::Env::Default()) { previous_ = SetDosEnv(this); }
  ~FailingOpen() override { SetDosEnv(previous_); }
  platform::DosError OpenFile(std::string_view Name, const platform::OpenOptions& Options,
                              std::unique_ptr<platform::File>* Result) override {
    // Only names ending in messages.pb fail; every other open goes to the wrapped default
    // environment.
    if (Name.ends_with("messages.pb")) return platform::kDosAccessDenied;
    return target()->OpenFile(Name, Options, Result);
  }

 private:
  platform::Env* previous_;
};

TEST_F(ProBoard, UnreadableAreaFileStopsTheExport) {
  FidoGer(1);
  {
    // The block ends the override before the checks, so the reads after it use the normal
    // environment.
    FailingOpen env;
    Export(mbxPB212);
  }
  // The access-denied result is reported as error number 100, and the BBS folder stays empty, with
  // no backup either.
  EXPECT_TRUE(node.sink.HasError("Mailbox export: an error occurred, error number 100"));
  EXPECT_TRUE(node.sink.Lacks("Mailbox export finished"));
  EXPECT_TRUE(std::filesystem::is_empty(node.Bbs()));
}

}  // namespace
