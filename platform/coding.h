// Little-endian encoding and decoding of the fixed records that the system keeps
// on disk and in packets. Writers append to or patch a byte buffer; readers take
// an explicit end and fail instead of reading past it, so that a count or length
// read from a file can never run over the bytes that were actually read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace coding {

// ---- fixed-width writes into a buffer the caller sized ----

inline void EncodeFixed16(char* dst, uint16_t v) {
  dst[0] = static_cast<char>(v & 0xff);
  dst[1] = static_cast<char>(v >> 8);
}

inline void EncodeFixed32(char* dst, uint32_t v) {
  for (int i = 0; i < 4; ++i) dst[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

inline uint16_t DecodeFixed16(const char* src) {
  const auto* p = reinterpret_cast<const unsigned char*>(src);
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t DecodeFixed32(const char* src) {
  const auto* p = reinterpret_cast<const unsigned char*>(src);
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// ---- appending writes ----

inline void PutFixed8(std::string* dst, uint8_t v) {
  dst->push_back(static_cast<char>(v));
}

inline void PutFixed16(std::string* dst, uint16_t v) {
  char buf[2];
  EncodeFixed16(buf, v);
  dst->append(buf, 2);
}

inline void PutFixed32(std::string* dst, uint32_t v) {
  char buf[4];
  EncodeFixed32(buf, v);
  dst->append(buf, 4);
}

inline void PutFixed64(std::string* dst, uint64_t v) {
  PutFixed32(dst, static_cast<uint32_t>(v));
  PutFixed32(dst, static_cast<uint32_t>(v >> 32));
}

// A NUL-padded text field of exactly `width` bytes; longer text is cut to width - 1
// bytes when `keep_nul` is set (C-style fields), otherwise to width bytes.
inline void PutPadded(std::string* dst, std::string_view text, size_t width, bool keep_nul = true) {
  size_t max = keep_nul && width > 0 ? width - 1 : width;
  size_t n = text.size() < max ? text.size() : max;
  dst->append(text.data(), n);
  dst->append(width - n, '\0');
}

// A length-prefixed ("short string") field: one length byte and `capacity` bytes of
// room; text beyond the capacity is cut. The room after the text is zero-filled.
inline void PutShortString(std::string* dst, std::string_view text, size_t capacity) {
  size_t n = text.size() < capacity ? text.size() : capacity;
  if (n > 255) n = 255;
  dst->push_back(static_cast<char>(n));
  dst->append(text.data(), n);
  dst->append(capacity - n, '\0');
}

// ---- bounded reads ----

// Reads fields in order from [data, data + size). Any read past the end fails,
// leaves the value untouched and marks the reader bad; later reads fail too.
class Reader {
 public:
  Reader(const char* data, size_t size) : p_(data), end_(data + size) {}
  explicit Reader(std::string_view bytes) : Reader(bytes.data(), bytes.size()) {}

  bool ok() const { return ok_; }
  size_t remaining() const { return ok_ ? static_cast<size_t>(end_ - p_) : 0; }
  const char* position() const { return p_; }

  bool Skip(size_t n) {
    if (!Need(n)) return false;
    p_ += n;
    return true;
  }
  bool U8(uint8_t* v) {
    if (!Need(1)) return false;
    *v = static_cast<uint8_t>(*p_++);
    return true;
  }
  bool U16(uint16_t* v) {
    if (!Need(2)) return false;
    *v = DecodeFixed16(p_);
    p_ += 2;
    return true;
  }
  bool U32(uint32_t* v) {
    if (!Need(4)) return false;
    *v = DecodeFixed32(p_);
    p_ += 4;
    return true;
  }
  bool U64(uint64_t* v) {
    uint32_t lo = 0, hi = 0;
    if (!U32(&lo) || !U32(&hi)) return false;
    *v = (static_cast<uint64_t>(hi) << 32) | lo;
    return true;
  }
  bool I16(int16_t* v) {
    uint16_t u;
    if (!U16(&u)) return false;
    *v = static_cast<int16_t>(u);
    return true;
  }
  bool I32(int32_t* v) {
    uint32_t u;
    if (!U32(&u)) return false;
    *v = static_cast<int32_t>(u);
    return true;
  }
  bool Bytes(size_t n, std::string* out) {
    if (!Need(n)) return false;
    out->assign(p_, n);
    p_ += n;
    return true;
  }
  // A NUL-padded field of `width` bytes: the text up to the first NUL.
  bool Padded(size_t width, std::string* out) {
    if (!Need(width)) return false;
    out->assign(p_, strnlen(p_, width));
    p_ += width;
    return true;
  }
  // A short-string field of one length byte and `capacity` bytes; a length byte
  // above the capacity is cut to the capacity.
  bool ShortString(size_t capacity, std::string* out) {
    if (!Need(1 + capacity)) return false;
    size_t n = static_cast<unsigned char>(*p_);
    if (n > capacity) n = capacity;
    out->assign(p_ + 1, n);
    p_ += 1 + capacity;
    return true;
  }
  // The same, but a length byte above the capacity fails: the field is damaged.
  bool ExactShortString(size_t capacity, std::string* out) {
    if (Need(1 + capacity) && static_cast<unsigned char>(*p_) > capacity) ok_ = false;
    return ShortString(capacity, out);
  }

 private:
  bool Need(size_t n) {
    if (!ok_ || static_cast<size_t>(end_ - p_) < n) {
      ok_ = false;
      return false;
    }
    return true;
  }

  const char* p_;
  const char* end_;
  bool ok_ = true;
};

}  // namespace coding
