// A toss that creates an area rewrites the area lists of the editors and
// other tossers whose automatic export is switched on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/common/testutil.h"
#include "tests/toss/area_manager_node.h"

namespace {

using mgrnode::kOwn;
using mgrnode::kUplink;

// Autocreate is switched on for the first manager link, and an echo from kUplink for the unknown
// tag UP.ONLY is tossed. The test then expects the new area in both exported lists, next to the
// areas that were already there.
TEST(AreaListAutoExport, AnAutocreatedAreaReachesTheListsAfterTheToss) {
  mgrnode::MgrNode node;
  for (const char* f : {"uplink.lst", "plxuplnk.ini"})
    std::filesystem::copy_file(mgrnode::Fixture(f), node.Path(f));
  // Appended to the extra lines of the first entry in MgrLinks, which SaveMgr writes into that
  // link's record.
  node.MgrLinks[0].second += "Autocreate=1\n";
  // The group's AreaBaseTyp=J and AreaPath are what the expected GoldEd line shows as "Jam" and
  // areas/new/uponly.
  node.Groups =
      "[Group1]\nTag=A\nDesc=Group A areas\nAreaBaseTyp=J\nAreaPath=" + node.Path("areas/new") +
      "\n";
  node.IniExtra = "[PLXFLAGS]\nAutoExportAreasBBS=1\nAutoExportGoldEdCfg=1\n";
  node.SaveMgr();
  std::string ini = node.Read("pellix.ini");
  size_t paths = ini.find("[PLXPATH]\n");
  ASSERT_NE(paths, std::string::npos);
  // "[PLXPATH]\n" is 10 characters long, so paths + 10 is the start of the section's first line,
  // and the two path keys land inside the section.
  ini.insert(paths + 10, "AreasBBS=" + node.Path("areas.bbs") +
                             "\nGoldEdCfg=" + node.Path("golded.cfg") + "\n");
  node.Write("pellix.ini", ini);

  auto m = tossnode::Echo("UP.ONLY", "first message", kUplink);
  tossnode::WritePacket(node.Dir("in"), kUplink, kOwn, "", {m.get()});
  // Masking with ~0x3 lets the two lowest bits of the exit code be set, while any higher bit fails
  // the run.
  ASSERT_EQ(node.Run({"TOSS", "-NoZip"}).exit_code & ~0x3, 0) << node.LastOutput;

  std::string bbs = node.Read("areas.bbs");
  EXPECT_NE(bbs.find("!" + node.Path("areas/new/uponly") + " UP.ONLY"), std::string::npos) << bbs;
  std::string golded = node.Read("golded.cfg");
  EXPECT_NE(golded.find("AREADEF UP.ONLY \"Carried by the uplink only\"  A Echo Jam " +
                        node.Path("areas/new/uponly")),
            std::string::npos)
      << golded;
  // The areas that were there before are listed as well.
  EXPECT_NE(golded.find("AREADEF A.ONE \"First area of group A\"  A Echo Fido " +
                        node.Path("areas/a.one")),
            std::string::npos)
      << golded;
}

}  // namespace
