// Fields of the fixed records of the bulletin-board files, held as bytes.
//
// Each reader and writer touches only its own field, so the bytes that no
// field names keep what was read from the file. Offsets are the record
// layout's own and lie inside the record, which the callers size from the
// layout; texts are length-prefixed, as the BBS programs keep them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "utils/strings.h"

// A length-prefixed text of at most Cap bytes; a damaged length byte is cut to Cap.
std::string GetStrField(std::string_view Rec, size_t Offset, size_t Cap);
// Text cut to Cap, the room after it zero-filled.
void SetStrField(std::string& Rec, size_t Offset, size_t Cap, std::string_view Text);
uint8_t GetByteField(std::string_view Rec, size_t Offset);
void SetByteField(std::string& Rec, size_t Offset, uint8_t Value);
uint16_t GetWordField(std::string_view Rec, size_t Offset);
void SetWordField(std::string& Rec, size_t Offset, uint16_t Value);
uint32_t GetLongField(std::string_view Rec, size_t Offset);
void SetLongField(std::string& Rec, size_t Offset, uint32_t Value);
// Four 16-bit words: zone, net, node, point.
TNetAddr GetAddrField(std::string_view Rec, size_t Offset);
// A level field still 0 gets 32000; a level the sysop set stays.
void DefaultLevelField(std::string& Rec, size_t Offset);
