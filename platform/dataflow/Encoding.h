// Byte encodings of record fields: Base85 text for bytes that travel in text
// (JSON), and the write and read buffers that pack several values into one
// byte string.
#pragma once

#include "platform/system/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KTDataFlow {

/// The value of a record field in its stored form.
using KTBytes = std::vector<std::uint8_t>;

/// Base85 text of bytes, in the Z85 alphabet (0-9 a-z A-Z . - : + = ^ ! / * ?
/// & < > ( ) [ ] { } @ % $ #), which holds no quote or backslash and so goes
/// into JSON strings unescaped. Four bytes (big-endian, as Z85) become five
/// characters; a final group of k < 4 bytes becomes k + 1 characters, so any
/// length encodes. An empty input gives "".
std::string KTBase85Encode(const KTBytes& bytes);
/// The reverse. False, with bytes untouched, for a character outside the
/// alphabet, a final group of one character, or a group above 2^32 - 1.
bool KTBase85Decode(const std::string& text, KTBytes& bytes);

/// Packs values little-endian: WriteInt a 32-bit signed integer; WriteBlob a
/// byte 1, a 32-bit length and the bytes; WriteNoneBlob a byte 0 (an absent
/// value).
class KTWriteBuffer {
public:
  void WriteInt(std::int32_t value);
  /// Blobs are limited to 4 GB - 1 bytes.
  void WriteBlob(const KTBytes& blob);
  void WriteNoneBlob();
  KTBytes GetBytes() const;

private:
  KTSystem::KTByteWriter bytes_;
};

/// Reads what KTWriteBuffer wrote. Every read is checked against what is
/// left and returns false, its output untouched, when the bytes are not
/// there. The buffer keeps a reference: the bytes must outlive it.
class KTReadBuffer {
public:
  explicit KTReadBuffer(const KTBytes& bytes) : reader_(bytes.data(), bytes.size()) {}
  bool ReadInt(std::int32_t& value);
  /// blob is empty (std::nullopt) for a value written with WriteNoneBlob.
  bool ReadBlob(std::optional<KTBytes>& blob);
  bool AtEnd() const { return reader_.AtEnd(); }

private:
  KTSystem::KTByteReader reader_;
};

} // namespace KTDataFlow
