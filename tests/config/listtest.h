// Shared pieces of the link, area and group tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "config/links.h"
#include "platform/env.h"
#include "tests/config/cfgtest.h"

namespace listtest {

// Addresses of the tests' links: two nodes of one net, a point, a node of
// another zone.
inline constexpr TNetAddr kA{2, 240, 100, 0};
inline constexpr TNetAddr kB{2, 240, 200, 1};
inline constexpr TNetAddr kC{1, 100, 5, 0};
inline constexpr TNetAddr kD{2, 240, 99, 0};

inline std::unique_ptr<TLinkRec> NewLink(const TNetAddr& Addr, const std::string& Sysop = "",
                                         uint16_t Level = 0) {
  auto link = std::make_unique<TLinkRec>();
  link->Addr = Addr;
  link->Sysop = Sysop;
  link->Level = Level;
  return link;
}

// The bytes of one field of a stored record at its offset.
struct FieldBytes {
  size_t Offset;
  std::string Bytes;
};

inline void ExpectFieldsAt(const std::string& Rec, const std::vector<FieldBytes>& Fields) {
  for (const FieldBytes& f : Fields)
    EXPECT_EQ(Rec.substr(f.Offset, f.Bytes.size()), f.Bytes) << "offset " << f.Offset;
}

// One sort mode and the names of the items in the order it gives.
struct SortCase {
  uint8_t Mode;
  std::vector<std::string> Order;
};

// Re-sorts List by each mode in turn and checks the order (NameOf names an
// item) and that re-sorting leaves the list's Modified mark as it was.
template <class List, class NameOf>
void ExpectSortModes(List& L, const std::vector<SortCase>& Cases, NameOf Name) {
  for (const SortCase& c : Cases) {
    L.Modified = 0;
    L.ReSort(c.Mode);
    EXPECT_EQ(L.Modified, 0);
    std::vector<std::string> got;
    for (int32_t i = 0; i < L.Count(); ++i) got.push_back(Name(L.At(i)));
    EXPECT_EQ(got, c.Order) << "mode " << int(c.Mode);
  }
}

// A configuration object built in a configuration directory holding the
// files of tests/fixtures/config/basic.
class CfgDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.CopyFixture("basic");
    dir.WriteMainIni();
    cfg = std::make_unique<TCfgBase>(cmConfigProgram);
    ASSERT_EQ(cfg->Status, csOk);
    sink.reports.clear();
  }

  cfgtest::ConfigDir dir;
  cfgtest::ReportSink sink;
  std::unique_ptr<TCfgBase> cfg;
};

// Refuses with Error every open that Refuse picks (a full disk refuses new
// files, a file without permission its reads); other opens and renames reach
// the real files.
class RefusingEnv : public platform::EnvWrapper {
 public:
  using Picker = std::function<bool(std::string_view Name, const platform::OpenOptions& Options)>;
  RefusingEnv(Picker Refuse, platform::DosError Error)
      : EnvWrapper(platform::Env::Default()), refuse_(std::move(Refuse)), error_(Error) {
    previous_ = SetDosEnv(this);
  }
  ~RefusingEnv() override { SetDosEnv(previous_); }
  platform::DosError OpenFile(std::string_view name, const platform::OpenOptions& options,
                              std::unique_ptr<platform::File>* result) override {
    if (refuse_(name, options)) return error_;
    return EnvWrapper::OpenFile(name, options, result);
  }

 private:
  Picker refuse_;
  platform::DosError error_;
  platform::Env* previous_;
};

// A full disk: no new file can be made.
inline bool NewFile(std::string_view, const platform::OpenOptions& Options) {
  return Options.disposition == platform::Disposition::kCreateNew;
}

}  // namespace listtest
