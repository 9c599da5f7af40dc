// Little-endian byte codecs shared by the binary record forms and the
// data-flow buffers: KTByteWriter appends values to a byte string,
// KTByteReader takes them back with every read checked against what is left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace KTSystem {

/// Appends fixed-width little-endian values and length-prefixed strings.
/// The bytes are the same on every host.
class KTByteWriter {
public:
  void U8(std::uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
  void U32(std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
      U8(static_cast<std::uint8_t>(v >> shift));
  }
  void U64(std::uint64_t v) {
    U32(static_cast<std::uint32_t>(v));
    U32(static_cast<std::uint32_t>(v >> 32));
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void F32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    U32(bits);
  }
  void F64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    U64(bits);
  }
  /// u32 length, then the characters. Callers keep strings below 4 GB.
  void String(const std::string& s) {
    U32(static_cast<std::uint32_t>(s.size()));
    Raw(s.data(), s.size());
  }
  void Raw(const void* data, std::size_t n) { bytes_.append(static_cast<const char*>(data), n); }

  const std::string& Bytes() const { return bytes_; }
  std::string& Bytes() { return bytes_; }

private:
  std::string bytes_;
};

/// Reads what KTByteWriter wrote. Every read returns false, leaving its output
/// untouched, when fewer bytes are left than it needs; the reader does not
/// own the bytes, which must outlive it.
class KTByteReader {
public:
  KTByteReader(const void* data, std::size_t size) : data_(static_cast<const unsigned char*>(data)), size_(size) {}
  explicit KTByteReader(const std::string& bytes) : KTByteReader(bytes.data(), bytes.size()) {}

  std::size_t Left() const { return size_ - pos_; }
  bool AtEnd() const { return pos_ == size_; }

  bool U8(std::uint8_t& v) {
    if (Left() < 1)
      return false;
    v = data_[pos_++];
    return true;
  }
  bool U32(std::uint32_t& v) {
    if (Left() < 4)
      return false;
    v = 0;
    for (int i = 3; i >= 0; --i)
      v = (v << 8) | data_[pos_ + static_cast<std::size_t>(i)];
    pos_ += 4;
    return true;
  }
  bool U64(std::uint64_t& v) {
    std::uint32_t lo, hi;
    if (Left() < 8 || !U32(lo) || !U32(hi))
      return false;
    v = (static_cast<std::uint64_t>(hi) << 32) | lo;
    return true;
  }
  bool I32(std::int32_t& v) {
    std::uint32_t bits;
    if (!U32(bits))
      return false;
    v = static_cast<std::int32_t>(bits);
    return true;
  }
  bool F32(float& v) {
    std::uint32_t bits;
    if (!U32(bits))
      return false;
    std::memcpy(&v, &bits, sizeof v);
    return true;
  }
  bool F64(double& v) {
    std::uint64_t bits;
    if (!U64(bits))
      return false;
    std::memcpy(&v, &bits, sizeof v);
    return true;
  }
  /// A u32 length and that many characters; false when the length passes the end.
  bool String(std::string& s) {
    std::uint32_t n;
    const std::size_t start = pos_;
    if (!U32(n) || n > Left()) {
      pos_ = start;
      return false;
    }
    return Raw(s, n);
  }
  bool Raw(std::string& s, std::size_t n) {
    if (n > Left())
      return false;
    s.assign(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return true;
  }

private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

} // namespace KTSystem
