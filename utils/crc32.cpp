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

// Table k advances the register by a byte followed by k zero bytes, so that
// eight bytes go in one step of eight looks.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeTables() {
  std::array<std::array<uint32_t, 256>, 8> tables{};
  tables[0] = MakeTable();
  for (size_t k = 1; k < 8; ++k)
    for (size_t i = 0; i < 256; ++i)
      tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF];
  return tables;
}

constexpr std::array<std::array<uint32_t, 256>, 8> kTables = MakeTables();
constexpr const std::array<uint32_t, 256>& kTable = kTables[0];

uint32_t Le32(const uint8_t* p) {
  return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

extern "C" uint32_t UpdCrc32(uint8_t B, uint32_t Crc) {
  return kTable[(Crc ^ B) & 0xFF] ^ (Crc >> 8);
}

uint32_t jcrc32(const void* Buf, size_t Len, uint32_t Crc) {
  const auto* p = static_cast<const uint8_t*>(Buf);
  for (; Len >= 8; p += 8, Len -= 8) {
    const uint32_t lo = Crc ^ Le32(p);
    const uint32_t hi = Le32(p + 4);
    Crc = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
          kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
          kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
  }
  for (; Len > 0; ++p, --Len) Crc = UpdCrc32(*p, Crc);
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
