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
#include "platform/env.h"
#include "support/file_helpers.h"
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

namespace exporttest {

// Little-endian numbers and text fields, for building expected records.
inline std::string U16(uint16_t V) {
  return {static_cast<char>(V & 0xff), static_cast<char>(V >> 8)};
}
inline std::string U32(uint32_t V) {
  return U16(V & 0xffff) + U16(V >> 16);
}
inline std::string Addr(const TNetAddr& A) {
  return U16(A.Zone) + U16(A.Net) + U16(A.Node) + U16(A.Point);
}
// Text with its closing zero, and text with its length byte.
inline std::string Az(const std::string& Text) {
  return Text + std::string(1, '\0');
}
inline std::string Pstr(const std::string& Text) {
  return std::string(1, static_cast<char>(Text.size())) + Text;
}
// Bytes put into Rec at Off.
inline void Patch(std::string& Rec, size_t Off, const std::string& Bytes) {
  ASSERT_LE(Off + Bytes.size(), Rec.size());
  Rec.replace(Off, Bytes.size(), Bytes);
}
inline std::string Filled(size_t N) {
  return std::string(N, '\xAA');
}

// Renaming a file whose name ends with Suffix fails: the step that puts a
// finished file in place.
class FailingRename : public platform::EnvWrapper {
 public:
  explicit FailingRename(std::string Suffix)
      : EnvWrapper(platform::Env::Default()), suffix_(std::move(Suffix)) {
    previous_ = SetDosEnv(this);
  }
  ~FailingRename() override { SetDosEnv(previous_); }
  platform::DosError RenameFile(std::string_view From, std::string_view To, bool Replace) override {
    if (To.ends_with(suffix_)) return platform::kDosAccessDenied;
    return target()->RenameFile(From, To, Replace);
  }

 private:
  std::string suffix_;
  platform::Env* previous_;
};

}  // namespace exporttest
