/*
 * Converts bytes to Base85 text, five characters for each four bytes, and back. It also packs
 * integers and optional blobs into one byte string that KTReadBuffer reads in the same order.
 * Decoding fills a local vector and swaps it into the caller's only on success.
 */
#include "platform/dataflow/Encoding.h"

#include <algorithm>
#include <array>

namespace KTDataFlow {

namespace {

constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
// Index of the last alphabet character; DecodeGroup pads a short final group with it.
constexpr unsigned kMaxDigit = 84;

std::array<int, 256> DigitTable() {
  std::array<int, 256> table;
  // -1 marks bytes outside the alphabet, which DecodeGroup rejects.
  table.fill(-1);
  for (int i = 0; i < 85; ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}

// A short final group is padded with the largest digit before decoding, the
// usual Base85 rule: the bytes kept are then exactly those encoded.
bool DecodeGroup(const std::array<int, 256>& digits, const char* text, std::size_t n, KTBytes& out) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    const int d = i < n ? digits[static_cast<unsigned char>(text[i])] : static_cast<int>(kMaxDigit);
    if (d < 0)
      return false;
    value = value * 85 + static_cast<unsigned>(d);
  }
  // Five digits can reach 85^5 - 1, which is above 2^32 - 1, so the 64-bit sum is checked before
  // any bytes are taken.
  if (value > 0xFFFFFFFFu)
    return false;
  // A group of n characters yields n - 1 bytes, high byte first. For example, byte 0x01 encodes as
  // digits 0,27; padded to 0,27,84,84,84 it decodes to 17195499, whose top byte is 1.
  for (std::size_t i = 0; i + 1 < n; ++i)
    out.push_back(static_cast<std::uint8_t>(value >> (24 - 8 * i)));
  return true;
}

} // namespace

std::string KTBase85Encode(const KTBytes& bytes) {
  std::string text;
  text.reserve((bytes.size() + 3) / 4 * 5);
  for (std::size_t start = 0; start < bytes.size(); start += 4) {
    const std::size_t n = std::min<std::size_t>(4, bytes.size() - start);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value = (value << 8) | (i < n ? bytes[start + i] : 0u);
    char group[5];
    for (int i = 4; i >= 0; --i, value /= 85)
      group[i] = kAlphabet[value % 85];
    // Only the first n + 1 digits are kept, since the leading digits are the most significant.
    text.append(group, n + 1);
  }
  return text;
}

bool KTBase85Decode(const std::string& text, KTBytes& bytes) {
  static const std::array<int, 256> digits = DigitTable();
  // One leftover character cannot hold a byte.
  if (text.size() % 5 == 1)
    return false;
  KTBytes out;
  out.reserve(text.size() / 5 * 4 + 3);
  for (std::size_t start = 0; start < text.size(); start += 5)
    if (!DecodeGroup(digits, text.data() + start, std::min<std::size_t>(5, text.size() - start), out))
      return false;
  bytes.swap(out);
  return true;
}

// ------------------------------------------------------------------ buffers
void KTWriteBuffer::WriteInt(std::int32_t value) { bytes_.I32(value); }

void KTWriteBuffer::WriteBlob(const KTBytes& blob) {
  bytes_.U8(1);
  bytes_.U32(static_cast<std::uint32_t>(blob.size()));
  bytes_.Raw(blob.data(), blob.size());
}

void KTWriteBuffer::WriteNoneBlob() { bytes_.U8(0); }

KTBytes KTWriteBuffer::GetBytes() const {
  const std::string& b = bytes_.Bytes();
  return KTBytes(b.begin(), b.end());
}

bool KTReadBuffer::ReadInt(std::int32_t& value) { return reader_.I32(value); }

bool KTReadBuffer::ReadBlob(std::optional<KTBytes>& blob) {
  // The reader is restored from this copy on failure, so a bad blob consumes nothing.
  KTSystem::KTByteReader saved = reader_;
  std::uint8_t flag;
  std::string bytes;
  if (!reader_.U8(flag) || flag > 1 || (flag == 1 && !reader_.String(bytes))) {
    reader_ = saved;
    return false;
  }
  if (flag == 0)
    blob.reset();
  else
    blob.emplace(bytes.begin(), bytes.end());
  return true;
}

} // namespace KTDataFlow
