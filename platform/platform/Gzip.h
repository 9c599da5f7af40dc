// Gzip compression of byte strings held in memory, for data items that store
// a whole serialised object compactly on another object.
#pragma once

#include <string>

namespace KTPlatform {

/// Compresses bytes into one gzip member (RFC 1952; its CRC-32 and length
/// let KTGunzipString catch any damage). False, packed unchanged, only when
/// zlib fails (out of memory).
bool KTGzipString(const std::string& bytes, std::string& packed);

/// Decompresses exactly one whole gzip member. False, bytes unchanged and
/// reason filled with zlib's explanation, for input that is not gzip, is
/// truncated, fails its checksum or has bytes after the member.
bool KTGunzipString(const std::string& packed, std::string& bytes, std::string& reason);

} // namespace KTPlatform
