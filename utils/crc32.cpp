#include "utils/crc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

extern "C" uint32_t UpdCrc32(uint8_t B, uint32_t Crc) {
  return kTable[(Crc ^ B) & 0xFF] ^ (Crc >> 8);
}

uint32_t jcrc32(const void* Buf, size_t Len, uint32_t Crc) {
  const auto* p = static_cast<const uint8_t*>(Buf);
  for (size_t i = 0; i < Len; ++i) Crc = UpdCrc32(p[i], Crc);
  return Crc;
}

uint32_t StrCRC(std::string_view S) {
  // A short string: this file is also built into the duplicate database without
  // the string routines, so the cut is made here.
  if (S.size() > 255) S = S.substr(0, 255);
  uint32_t crc = 0xFFFFFFFFu;
  for (char c : S) {
    auto b = static_cast<uint8_t>(c);
    if (b >= 'a' && b <= 'z') b = static_cast<uint8_t>(b - 'a' + 'A');
    crc = UpdCrc32(b, crc);
  }
  return crc;
}
