// The C exports of libplxlib32.so: thin wrappers over dupedb/dupe_database.h that take
// and give short strings, and the table of ordinals.
#include "dupedb/exports.h"

#include <algorithm>
#include <cstring>

#include "dupedb/dupe_database.h"

namespace {

// The number plxgetdllversion answers (ordinal 15); the database is not consulted for it.
constexpr int32_t kLibraryVersion = 102;

// Reads a short string in place: s[0] is the length and the text is the next s[0] bytes, so
// {3,'a','b','c'} gives "abc". A null pointer gives an empty view. The caller must supply all s[0]
// bytes after the length byte.
std::string_view FromShort(const unsigned char* s) {
  if (s == nullptr) return {};
  return {reinterpret_cast<const char*>(s + 1), s[0]};
}

// Writes the length byte and then at most 255 bytes, so out needs 256 bytes. A 300-character text
// comes out as length 255 with its first 255 bytes. No terminating zero is written.
void ToShort(std::string_view text, unsigned char* out) {
  size_t n = std::min<size_t>(text.size(), 255);
  out[0] = static_cast<unsigned char>(n);
  std::memcpy(out + 1, text.data(), n);
}

// Converts a routine's pointer to the untyped pointer plxlib32_ordinal returns. A caller must cast
// it back to that routine's exact type before calling it.
template <typename F>
void* Address(F* routine) {
  return reinterpret_cast<void*>(routine);
}

}  // namespace

namespace plxlib32_c {
extern "C" {

void crcinit(const unsigned char* FileName) {
  ::crcinit(FromShort(FileName));
}

void crcdone(void) {
  ::crcdone();
}

uint8_t dllcrcdupecheck(const unsigned char* Area, const unsigned char* Key2,
                        const unsigned char* Key1) {
  // The C++ bool becomes the 0 or 1 byte the C interface promises.
  return ::dllcrcdupecheck(FromShort(Area), FromShort(Key2), FromShort(Key1)) ? 1 : 0;
}

void crcwritedata(void) {
  ::crcwritedata();
}

void crcreaddata(void) {
  ::crcreaddata();
}

void crcdelarea(const unsigned char* Area) {
  ::crcdelarea(FromShort(Area));
}

int32_t crcmemcalc(uint8_t Kind) {
  return ::crcmemcalc(Kind);
}

uint8_t crccrunch(void) {
  return ::crccrunch() ? 1 : 0;
}

void setcrcagelimit(int32_t Days) {
  ::setcrcagelimit(Days);
}

void setcrcmaxareamsgs(int32_t N) {
  ::setcrcmaxareamsgs(N);
}

int32_t plxgetdllversion(void) {
  return kLibraryVersion;
}

int32_t getcrcstatus(void) {
  return ::getcrcstatus();
}

void getcrcstatustext(unsigned char* S) {
  ToShort(::getcrcstatustext(), S);
}

// Only ordinals 5 to 17 are assigned. Every other number, 0 to 4 included, gives null.
void* plxlib32_ordinal(unsigned ordinal) {
  switch (ordinal) {
    case 5:
      return Address(&crcinit);
    case 6:
      return Address(&crcdone);
    case 7:
      return Address(&dllcrcdupecheck);
    case 8:
      return Address(&crcwritedata);
    case 9:
      return Address(&crcreaddata);
    case 10:
      return Address(&crcdelarea);
    case 11:
      return Address(&crcmemcalc);
    case 12:
      return Address(&crccrunch);
    case 13:
      return Address(&setcrcagelimit);
    case 14:
      return Address(&setcrcmaxareamsgs);
    case 15:
      return Address(&plxgetdllversion);
    case 16:
      return Address(&getcrcstatus);
    case 17:
      return Address(&getcrcstatustext);
    default:
      return nullptr;
  }
}

}  // extern "C"
}  // namespace plxlib32_c
