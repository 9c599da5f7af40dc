// In-memory gzip through zlib's deflate/inflate: the gz* file layer used by
// the file streams needs a descriptor, and a stored item is a string.
#include "platform/platform/Gzip.h"

#include <zlib.h> // z_stream, deflate and inflate

#include <algorithm>

namespace KTPlatform {

namespace {

// windowBits above 15 selects the gzip wrapper: 15 + 16.
constexpr int kGzipWindowBits = 31;
// zlib counts in uInt; larger inputs are fed in pieces.
constexpr std::size_t kChunk = 1u << 20;

Bytef* Bytes(const std::string& s) { return reinterpret_cast<Bytef*>(const_cast<char*>(s.data())); }

} // namespace

bool KTGzipString(const std::string& bytes, std::string& packed) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  std::string out;
  char buffer[1 << 14];
  std::size_t consumed = 0;
  int code = Z_OK;
  do {
    const std::size_t piece = std::min(kChunk, bytes.size() - consumed);
    z.next_in = Bytes(bytes) + consumed;
    z.avail_in = static_cast<uInt>(piece);
    const bool last = consumed + piece == bytes.size();
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      code = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 && code != Z_STREAM_ERROR);
    consumed += piece;
  } while (consumed < bytes.size() && code != Z_STREAM_ERROR);
  deflateEnd(&z);
  if (code != Z_STREAM_END)
    return false;
  packed.swap(out);
  return true;
}

bool KTGunzipString(const std::string& packed, std::string& bytes, std::string& reason) {
  z_stream z{};
  if (inflateInit2(&z, kGzipWindowBits) != Z_OK) {
    reason = "cannot start decompression";
    return false;
  }
  std::string out;
  char buffer[1 << 14];
  std::size_t consumed = 0;
  int code = Z_OK;
  while (code == Z_OK) {
    const std::size_t piece = std::min(kChunk, packed.size() - consumed);
    z.next_in = Bytes(packed) + consumed;
    z.avail_in = static_cast<uInt>(piece);
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    code = inflate(&z, Z_NO_FLUSH);
    consumed += piece - z.avail_in;
    out.append(buffer, sizeof buffer - z.avail_out);
    // No progress with all input consumed: the member is cut short.
    if (code == Z_BUF_ERROR || (code == Z_OK && consumed == packed.size() && z.avail_out != 0))
      break;
  }
  const bool complete = code == Z_STREAM_END && consumed == packed.size();
  if (!complete)
    reason = code == Z_STREAM_END ? "bytes after the compressed data"
             : z.msg != nullptr   ? z.msg
                                  : "the compressed data end early";
  inflateEnd(&z);
  if (complete)
    bytes.swap(out);
  return complete;
}

} // namespace KTPlatform
