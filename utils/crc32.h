// CRC-32 of the system: the reflected CRC-32 (polynomial 0xEDB88320) without the
// final inversion. Callers start the register at 0xFFFFFFFF and keep it as it ends,
// so a result is the bitwise complement of the common CRC-32 of the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The register advanced by one byte. Same entry as the library's C export.
extern "C" uint32_t UpdCrc32(uint8_t B, uint32_t Crc);

// The register advanced over Len bytes at Buf; Len 0 gives Crc back.
uint32_t jcrc32(const void* Buf, size_t Len, uint32_t Crc);

// The case-insensitive key of a text: the register from 0xFFFFFFFF over S with
// "a".."z" taken as upper case (other bytes as they are). Only the first 255 bytes
// count, as the text is a short string.
uint32_t StrCRC(std::string_view S);
