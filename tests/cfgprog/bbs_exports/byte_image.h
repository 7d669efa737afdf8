// Expected images of bulletin-board files, built byte by byte from their
// record layouts, and a whole export run on a test node.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "cfgprog/bbs_exports/area_exporter.h"
#include "tests/cfgprog/bbs_exports/exporttest.h"

namespace byteimage {

// Bytes that an export must keep stand out from zeros and from every value
// that it writes.
constexpr char kKept = '\xAA';

// A file image to which fields are put at explicit offsets.
class Image {
 public:
  explicit Image(std::string Bytes = {}) : bytes_(std::move(Bytes)) {}
  Image(size_t Size, char Fill) : bytes_(Size, Fill) {}

  // A length byte and the text; the rest of the field's room (Cap bytes)
  // keeps what it held.
  Image& Str(size_t Offset, size_t Cap, std::string_view Text) {
    Grow(Offset + 1 + Cap);
    bytes_[Offset] = static_cast<char>(Text.size());
    bytes_.replace(Offset + 1, Text.size(), Text);
    return *this;
  }
  Image& Byte(size_t Offset, uint8_t V) {
    Grow(Offset + 1);
    bytes_[Offset] = static_cast<char>(V);
    return *this;
  }
  Image& Word(size_t Offset, uint16_t V) { return Byte(Offset, V & 0xff).Byte(Offset + 1, V >> 8); }
  Image& Long(size_t Offset, uint32_t V) {
    return Word(Offset, V & 0xffff).Word(Offset + 2, V >> 16);
  }
  Image& Addr(size_t Offset, uint16_t Zone, uint16_t Net, uint16_t Node, uint16_t Point) {
    return Word(Offset, Zone).Word(Offset + 2, Net).Word(Offset + 4, Node).Word(Offset + 6, Point);
  }
  Image& Fill(size_t Offset, size_t N, char C) {
    Grow(Offset + N);
    bytes_.replace(Offset, N, std::string(N, C));
    return *this;
  }
  // Record Index (from 0) of RecSize bytes replaced by Rec.
  Image& Record(size_t Index, size_t RecSize, const std::string& Rec) {
    Grow((Index + 1) * RecSize);
    bytes_.replace(Index * RecSize, Rec.size(), Rec);
    return *this;
  }
  const std::string& bytes() const { return bytes_; }
  operator const std::string&() const { return bytes_; }

 private:
  void Grow(size_t N) {
    if (bytes_.size() < N) bytes_.resize(N, '\0');
  }
  std::string bytes_;
};

// Equal bytes; otherwise the sizes and the first offset that differs.
inline ::testing::AssertionResult SameBytes(const std::string& Got, const std::string& Want) {
  if (Got == Want) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < Got.size() && i < Want.size() && Got[i] == Want[i]) ++i;
  auto hex = [](const std::string& s, size_t at) {
    if (at >= s.size()) return std::string("end");
    char buf[8];
    snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(s[at]));
    return std::string(buf);
  };
  return ::testing::AssertionFailure()
         << "sizes " << Got.size() << " and " << Want.size() << ", first difference at offset " << i
         << ": got " << hex(Got, i) << ", want " << hex(Want, i);
}

// A whole export by a new Exporter on the node's BBS folder: the status its
// set-up ends with, or else the one the export ends with once its files are
// written (or put back).
template <class Exporter>
int32_t RunExport(exporttest::Node& Node, const TDosPathMap& Paths) {
  Exporter ex(Node.Bbs(), Paths);
  if (ex.Status != exOk) return ex.Status;
  ex.ExportAreas(Node.cfg.get());
  ex.Finish();
  return ex.Status;
}

}  // namespace byteimage
