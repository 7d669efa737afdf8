// Archiver types and their recognition by signature.
#include "support/archive_type.h"

#include <cstring>
#include <memory>

#include "support/file_helpers.h"
#include "platform/coding.h"
#include "utils/strings.h"

namespace {

struct ArcInfo {
  const char* ext;
  char letter;
};

// Indexed by TArcType.
constexpr ArcInfo kArcs[] = {
    {"", ' '},    {"ZIP", 'Z'}, {"ARJ", 'J'}, {"ARC", 'A'}, {"LHA", 'L'}, {"LZH", 'L'},
    {"RAR", 'R'}, {"SQZ", 'S'}, {"UC2", 'U'}, {"HYP", 'H'}, {"ZOO", 'O'},
};
// This bounds every lookup in kArcs, so a type above atZoo never indexes past the table.
constexpr int kLastType = atZoo;

// The first n bytes taken as text up to the first NUL, compared with `text`.
bool TextIs(const unsigned char* buf, size_t n, const char* text) {
  size_t len = strnlen(reinterpret_cast<const char*>(buf), n);
  return len == strlen(text) && memcmp(buf, text, len) == 0;
}

TArcType TypeOfSignature(const unsigned char* b, size_t n) {
  const char* c = reinterpret_cast<const char*>(b);
  // The checks run in a fixed order, and the first match wins.
  if (n >= 4 && coding::DecodeFixed32(c) == 0x04034B50) return atZip;
  if (n >= 4 && coding::DecodeFixed16(c) == 0xEA60 && coding::DecodeFixed16(c + 2) < 0x0B54) {
    return atArj;
  }
  if (n >= 5 && memcmp(b + 2, "-lh", 3) == 0 && b[6] == '-') return atLha;
  // Both hyp signatures begin with the byte that marks atArc. hyp is therefore decided first and
  // excluded from the atArc test, and it is returned only after the zoo and sqz checks.
  bool hyp = n >= 3 && (TextIs(b, 3, "\x1AHP") || TextIs(b, 3, "\x1AST"));
  if (n >= 2 && b[0] == 0x1A && !hyp) return atArc;
  if (n >= 3 && TextIs(b, 3, "ZOO")) return atZoo;
  if (n >= 5 && TextIs(b, 5, "HLSQZ")) return atSqz;
  if (hyp) return atHyp;
  if (n >= 7 && memcmp(b, "Rar!\x1A\x07\x00", 7) == 0) return atRar;
  if (n >= 4 && memcmp(b, "UC2\x1A", 4) == 0) return atUc2;
  return atUnknown;
}

}  // namespace

TArcType ArcTypeOfExt(std::string_view Ext) {
  std::string ext = StUpcase(Ext);
  // The search starts at 1, so atUnknown's empty extension never matches. For example, "lzh" is
  // upper-cased to "LZH" and yields atLzh (5).
  for (int t = 1; t <= kLastType; ++t) {
    if (ext == kArcs[t].ext) return static_cast<TArcType>(t);
  }
  return atUnknown;
}

std::string ArcExtOfLetter(char Letter) {
  return ArcExtOfType(ArcTypeOfLetter(Letter));
}

// The first type of a letter, so "L" is atLha, never atLzh.
TArcType ArcTypeOfLetter(char Letter) {
  // The search stops at the first match: atLha (4) comes before atLzh (5), which share 'L'.
  for (int t = 1; t <= kLastType; ++t) {
    if (kArcs[t].letter == Letter) return static_cast<TArcType>(t);
  }
  return atUnknown;
}

std::string ArcExtOfType(TArcType T) {
  // TArcType is unsigned, so this one test is enough to keep the index inside kArcs.
  return T <= kLastType ? kArcs[T].ext : "";
}

char ArcLetterOfType(TArcType T) {
  return T <= kLastType ? kArcs[T].letter : ' ';
}

TArcType DetectArcType(std::string_view FileName) {
  std::unique_ptr<platform::File> file;
  if (DosEnv()->OpenFile(FileName, platform::OpenOptions{}, &file) != 0) return atUnknown;
  // The buffer is zero-filled, so bytes past n in a file shorter than 13 bytes read as zeros, not
  // leftover stack contents.
  unsigned char buf[13] = {};
  size_t n = 0;
  platform::DosError rc = file->Read(buf, sizeof buf, &n);
  file->Close();
  if (rc != 0) return atUnknown;
  return TypeOfSignature(buf, n);
}
