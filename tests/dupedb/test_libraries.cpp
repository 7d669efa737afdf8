// Both shared libraries as a C program binds them: loaded with dlopen, every
// routine found through the library's ordinal table and called with the C
// calling convention (short strings, records and var arguments by pointer,
// Booleans as one byte).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tests/common/testutil.h"

namespace {

// The four 16-bit fields mirror the C record that the address parser reads its default from and
// writes its result into, both passed by pointer.
struct NetAddr {
  uint16_t Zone, Net, Node, Point;
};

using OrdinalFn = void* (*)(unsigned);
using VersionFn = int32_t (*)();
using StrCRCFn = uint32_t (*)(const unsigned char*);
using ParseAddrFn = uint8_t (*)(const unsigned char*, const NetAddr*, NetAddr*);
using CrcInitFn = void (*)(const unsigned char*);
using VoidFn = void (*)();
using DupeCheckFn = uint8_t (*)(const unsigned char*, const unsigned char*, const unsigned char*);
using StatusFn = int32_t (*)();
using StatusTextFn = void (*)(unsigned char*);

// A short string: a length byte and the text.
struct Short {
  // Callers pass at most 255 characters, so the size fits the length byte and the copy fits the
  // 256-byte buffer; no terminator is written.
  explicit Short(const std::string& text) {
    bytes[0] = static_cast<unsigned char>(text.size());
    std::memcpy(bytes + 1, text.data(), text.size());
  }
  const unsigned char* data() const { return bytes; }
  unsigned char bytes[256];
};

// Takes the length from the first byte, so the text needs no terminator and may hold any byte.
std::string FromShort(const unsigned char* s) {
  return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

class Libraries : public ::testing::Test {
 protected:
  // RTLD_NOW makes an unresolved symbol fail here rather than at the first call. RTLD_LOCAL keeps
  // each library's names out of the global scope, so every dlsym below searches only the handle it
  // is given.
  void SetUp() override {
    pl_ = dlopen(PELLIX_BINARY_DIR "/utils/libpllib32.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(pl_, nullptr) << dlerror();
    plx_ = dlopen(PELLIX_BINARY_DIR "/dupedb/libplxlib32.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plx_, nullptr) << dlerror();
    pl_ordinal_ = reinterpret_cast<OrdinalFn>(dlsym(pl_, "pllib32_ordinal"));
    plx_ordinal_ = reinterpret_cast<OrdinalFn>(dlsym(plx_, "plxlib32_ordinal"));
    ASSERT_NE(pl_ordinal_, nullptr);
    ASSERT_NE(plx_ordinal_, nullptr);
  }
  // Closes only the handles that opened, so a SetUp that stopped at a failed assertion still tears
  // down cleanly.
  void TearDown() override {
    if (plx_) dlclose(plx_);
    if (pl_) dlclose(pl_);
  }

  // Turns the pointer that the ordinal routine returns into the routine's C signature; an unknown
  // ordinal comes back as a null pointer, which a caller must not invoke.
  template <typename Fn>
  Fn Pl(unsigned ordinal) {
    return reinterpret_cast<Fn>(pl_ordinal_(ordinal));
  }
  template <typename Fn>
  Fn Plx(unsigned ordinal) {
    return reinterpret_cast<Fn>(plx_ordinal_(ordinal));
  }

  void* pl_ = nullptr;
  void* plx_ = nullptr;
  OrdinalFn pl_ordinal_ = nullptr;
  OrdinalFn plx_ordinal_ = nullptr;
};

// Ordinals 5 to 17 must resolve to exactly the symbols exported under those names.
TEST_F(Libraries, DupeOrdinalsMatchTheExportedNames) {
  const std::pair<unsigned, const char*> table[] = {
      {5, "crcinit"},           {6, "crcdone"},
      {7, "dllcrcdupecheck"},   {8, "crcwritedata"},
      {9, "crcreaddata"},       {10, "crcdelarea"},
      {11, "crcmemcalc"},       {12, "crccrunch"},
      {13, "setcrcagelimit"},   {14, "setcrcmaxareamsgs"},
      {15, "plxgetdllversion"}, {16, "getcrcstatus"},
      {17, "getcrcstatustext"},
  };
  for (const auto& [ordinal, name] : table) {
    void* symbol = dlsym(plx_, name);
    EXPECT_NE(symbol, nullptr) << name;
    EXPECT_EQ(plx_ordinal_(ordinal), symbol) << name;
  }
  // 53 is a valid ordinal in the other library, so this checks that ordinal tables are not shared
  // between the two.
  for (unsigned ordinal : {0u, 1u, 4u, 18u, 53u, 0xFFFFFFFFu}) {
    EXPECT_EQ(plx_ordinal_(ordinal), nullptr) << ordinal;
  }
  // Its own copies of the CRC and date routines stay inside.
  EXPECT_EQ(dlsym(plx_, "Today"), nullptr);
  EXPECT_EQ(dlsym(plx_, "UpdCrc32"), nullptr);
}

TEST_F(Libraries, VersionsCrcAndAddressThroughOrdinals) {
  EXPECT_EQ(Pl<VersionFn>(53)(), 103);
  EXPECT_EQ(Plx<VersionFn>(15)(), 102);
  EXPECT_EQ(Pl<void*>(53), dlsym(pl_, "plgetdllversion"));

  // The empty string, only a zero length byte, yields 0xFFFFFFFF.
  auto str_crc = Pl<StrCRCFn>(46);
  EXPECT_EQ(str_crc(Short("abc").data()), 0x5C7CFCB7u);
  EXPECT_EQ(str_crc(Short("").data()), 0xFFFFFFFFu);

  auto parse_addr = Pl<ParseAddrFn>(50);
  const NetAddr def{2, 999, 1, 7};
  NetAddr a{};
  EXPECT_EQ(parse_addr(Short("2:240/5.1@fidonet").data(), &def, &a), 1);
  EXPECT_EQ(a.Zone, 2);
  EXPECT_EQ(a.Net, 240);
  EXPECT_EQ(a.Node, 5);
  EXPECT_EQ(a.Point, 1);
  // A bare "5" takes its zone and net from the default but not its point: Net becomes 999, Node 5,
  // Point 0 rather than 7.
  EXPECT_EQ(parse_addr(Short("5").data(), &def, &a), 1);
  EXPECT_EQ(a.Net, 999);
  EXPECT_EQ(a.Node, 5);
  EXPECT_EQ(a.Point, 0);
  // A non-digit inside the net number makes the parse fail with 0.
  EXPECT_EQ(parse_addr(Short("2:24x/5").data(), &def, &a), 0);
}

TEST_F(Libraries, DupeCheckRoundTripThroughOrdinals) {
  testutil::TempDir dir;
  const Short file(dir / "plxdupe.plx");
  auto crcinit = Plx<CrcInitFn>(5);
  auto crcdone = Plx<VoidFn>(6);
  auto dupecheck = Plx<DupeCheckFn>(7);
  auto status = Plx<StatusFn>(16);
  auto status_text = Plx<StatusTextFn>(17);
  const Short area("ECHO"), from("Fred"), key("Hello");

  // The database file does not exist yet, and the status stays 0.
  crcinit(file.data());
  EXPECT_EQ(status(), 0);
  // The first check of a key returns 0 and stores it; the same key again returns 1.
  EXPECT_EQ(dupecheck(area.data(), from.data(), key.data()), 0);
  EXPECT_EQ(dupecheck(area.data(), from.data(), key.data()), 1);
  crcdone();
  EXPECT_EQ(status(), 0);

  crcinit(file.data());
  // After the reopen, the key written by crcdone matches even though the area and key differ in
  // letter case.
  EXPECT_EQ(dupecheck(Short("echo").data(), from.data(), Short("HELLO").data()), 1);
  crcdone();

  // A status text comes back as a short string in the caller's buffer.
  ASSERT_TRUE(testutil::WriteFile(dir / "bad.plx", "not a duplicate file"));
  crcinit(Short(dir / "bad.plx").data());
  EXPECT_EQ(status(), -1);
  unsigned char text[256];
  // Pre-filling with 0xAA shows that the routine itself wrote both the length byte and the text.
  std::memset(text, 0xAA, sizeof text);
  status_text(text);
  EXPECT_EQ(FromShort(text), "Fileformat Error " + dir / "bad.plx");
}

}  // namespace
