#include "cfgprog/bbs_exports/record_fields.h"

#include "platform/coding.h"

std::string GetStrField(std::string_view Rec, size_t Offset, size_t Cap) {
  size_t n = static_cast<unsigned char>(Rec[Offset]);
  return std::string(Rec.substr(Offset + 1, n < Cap ? n : Cap));
}

void SetStrField(std::string& Rec, size_t Offset, size_t Cap, std::string_view Text) {
  std::string field;
  coding::PutShortString(&field, Text, Cap);
  Rec.replace(Offset, field.size(), field);
}

uint8_t GetByteField(std::string_view Rec, size_t Offset) {
  return static_cast<uint8_t>(Rec[Offset]);
}

void SetByteField(std::string& Rec, size_t Offset, uint8_t Value) {
  Rec[Offset] = static_cast<char>(Value);
}

uint16_t GetWordField(std::string_view Rec, size_t Offset) {
  return coding::DecodeFixed16(Rec.data() + Offset);
}

void SetWordField(std::string& Rec, size_t Offset, uint16_t Value) {
  coding::EncodeFixed16(Rec.data() + Offset, Value);
}

uint32_t GetLongField(std::string_view Rec, size_t Offset) {
  return coding::DecodeFixed32(Rec.data() + Offset);
}

void SetLongField(std::string& Rec, size_t Offset, uint32_t Value) {
  coding::EncodeFixed32(Rec.data() + Offset, Value);
}

TNetAddr GetAddrField(std::string_view Rec, size_t Offset) {
  return {GetWordField(Rec, Offset), GetWordField(Rec, Offset + 2), GetWordField(Rec, Offset + 4),
          GetWordField(Rec, Offset + 6)};
}

void DefaultLevelField(std::string& Rec, size_t Offset) {
  if (GetWordField(Rec, Offset) == 0) SetWordField(Rec, Offset, 32000);
}
