// The address byte of an area that has no address of its own, in each
// bulletin board whose configuration holds a table of the node's addresses:
// it names the node's main address (2:240/1), never an empty slot.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "cfgprog/bbs_exports/concord_exporter.h"
#include "cfgprog/bbs_exports/ezycom_exporter.h"
#include "cfgprog/bbs_exports/remote_access_exporter.h"
#include "cfgprog/bbs_exports/telegard_exporter.h"
#include "tests/cfgprog/bbs_exports/byte_image.h"
#include "tests/cfgprog/bbs_exports/exporttest.h"

namespace {

using byteimage::Image;

// Each table below has the main address in its second slot and every other
// slot empty (all zero), as a board set up with one address keeps it.
struct TAkaCase {
  const char* Name;
  std::function<void(exporttest::Node&)> WriteSetup;
  std::function<int32_t(exporttest::Node&, const TDosPathMap&)> Run;
  char BaseTyp;          // a base the board takes
  std::string AreaFile;  // in the BBS folder
  size_t AkaOffset;      // of the area's record (board 1) in AreaFile
  uint8_t Expected;      // the slot's number as the board counts it
};

void WriteEzycom(exporttest::Node& N) {
  std::filesystem::create_directories(N.Bbs("sem"));
  exporttest::Write(N.Bbs("config.ezy"),
                    Image(6144, '\0').Str(0, 8, "1.10").Str(1550, 60, "C:\\sem"));
  exporttest::Write(N.Bbs("constant.ezy"), Image(1575, '\0').Addr(423 + 8, 2, 240, 1, 0));
  exporttest::Write(N.Bbs("messages.ezy"), std::string(TEzyExporter::kRecSize, '\0'));
}

void WriteRemoteAccess(exporttest::Node& N) {
  std::filesystem::create_directories(N.Bbs("msgs"));
  std::filesystem::create_directories(N.Bbs("sem"));
  exporttest::Write(N.Bbs("config.ra"), Image(6335, '\0')
                                            .Word(0, 512)
                                            .Str(1058, 79, "C:\\MSGS")
                                            .Addr(1180 + 8, 2, 240, 1, 0)
                                            .Str(3031, 79, "C:\\SEM\\"));
  exporttest::Write(N.Bbs("msgs/messages.ra"), "");
}

void WriteConcord(exporttest::Node& N) {
  constexpr size_t kTable = 66 + 10373;
  Image config(kTable + 30 * 28, '\0');
  config.Word(16, TConcordExporter::kRecSize).Long(38, 0).Byte(66 + 10372, 30);
  config.Addr(kTable + 28 + 16, 2, 240, 1, 0);
  exporttest::Write(N.Bbs("CONFIG.DAT"), config);
  exporttest::Write(N.Bbs("MAREAS.DAT"), "");
}

void WriteTelegard(exporttest::Node& N) {
  std::filesystem::create_directories(N.Bbs("data"));
  exporttest::Write(N.Bbs("config.tg"), Image(8612, '\0').Str(2, 60, "C:\\DATA\\"));
  exporttest::Write(N.Bbs("data/network.dat"), Image(1076, '\0').Addr(39, 2, 240, 1, 0));
  exporttest::Write(N.Bbs("data/MAREAS.DAT"), std::string(TTg310Exporter::kRecSize, '\0'));
  exporttest::Write(N.Bbs("data/MAREAS.IDX"), std::string(11, '\0'));
}

template <class Exporter>
int32_t RunExport(exporttest::Node& N, const TDosPathMap& Paths) {
  return byteimage::RunExport<Exporter>(N, Paths);
}

TEST(AreaAka, AnAreaWithoutItsOwnAddressSpeaksWithTheMainAddress) {
  const TAkaCase cases[] = {
      {"Ezycom", WriteEzycom, RunExport<TEzy110Exporter>, 'E', "messages.ezy", TEzyExporter::kAka,
       2},
      {"RemoteAccess", WriteRemoteAccess, RunExport<TRa200Exporter>, 'J', "msgs/messages.ra", 143,
       1},
      {"Concord", WriteConcord, RunExport<TConcordExporter>, 'J', "MAREAS.DAT",
       TConcordExporter::kAka, 2},
      {"Telegard", WriteTelegard, RunExport<TTg310Exporter>, 'J', "data/MAREAS.DAT",
       TTg310Exporter::kRecSize + TTg310Exporter::kAka, 2},
  };
  for (const TAkaCase& c : cases) {
    SCOPED_TRACE(c.Name);
    exporttest::Node node;
    TDosPathMap paths{"C:", node.Bbs()};
    c.WriteSetup(node);
    TAreaRec* area = node.Add("FIDO.TEST", 1, c.BaseTyp, 'E');
    area->Path = node.Bbs("msgs/fido");
    ASSERT_EQ(area->MainAka, TNetAddr{});

    ASSERT_EQ(c.Run(node, paths), exOk);

    std::string file = exporttest::Read(node.Bbs(c.AreaFile));
    ASSERT_GT(file.size(), c.AkaOffset);
    EXPECT_EQ(static_cast<uint8_t>(file[c.AkaOffset]), c.Expected);
    EXPECT_FALSE(node.sink.HasError("Aka"));
  }
}

}  // namespace
