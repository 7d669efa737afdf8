// Shared pieces of the exporter tests: a scratch BBS folder, the language
// texts, a sink that records the reports, and areas to export.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/areas.h"
#include "config/configuration.h"
#include "config/language.h"
#include "tests/common/testutil.h"
#include "tests/config/cfgtest.h"

namespace exporttest {

// Reports recorded; the English texts loaded, so reports can be compared.
class Reports : public cfgtest::ReportSink {
 public:
  Reports() {
    cfgtest::InstallLanguageSource();
    CompileLangFile(ProgramDir() + "plxlng.cfg");
  }
  // The texts in the order they came.
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const cfgtest::Report& r : reports) t.push_back(r.Text);
    return t;
  }
  bool HasError(std::string_view Part) const {
    for (const cfgtest::Report& r : reports)
      if (r.Level < 0 && r.Text.find(Part) != std::string::npos) return true;
    return false;
  }
};

// A node with its configuration object (the areas the tests add are its
// list) and a BBS folder bbs/ beside the configuration.
class Node {
 public:
  explicit Node(const std::string& MainIniExtra = "") {
    std::filesystem::create_directories(dir.Path("bbs"));
    dir.WriteMainIni(MainIniExtra);
    cfg = std::make_unique<TCfgBase>(0);
  }
  // A new area of the list; the other fields are set on the result.
  TAreaRec* Add(const std::string& Tag, uint16_t Nr, char BaseTyp = 'J', char Typ = 'E') {
    auto* a = new TAreaRec;
    a->Tag = Tag;
    a->Nr = Nr;
    a->BaseTyp = BaseTyp;
    a->Typ = Typ;
    cfg->AreaList->Insert(a);
    return a;
  }
  std::string Bbs(const std::string& Name = "") const { return dir.Path("bbs/" + Name); }

  Reports sink;  // first: InitCfgUnit before the object
  cfgtest::ConfigDir dir;
  std::unique_ptr<TCfgBase> cfg;
};

// A folder of bytes: whole files in and out.
inline std::string Read(const std::string& Path) {
  return testutil::ReadFile(Path);
}
inline void Write(const std::string& Path, const std::string& Bytes) {
  ASSERT_TRUE(testutil::WriteFile(Path, Bytes)) << Path;
}

}  // namespace exporttest
