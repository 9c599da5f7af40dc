/*
 * Round-trips byte strings through KTGzipString and KTGunzipString at sizes from empty to just
 * past 1 MiB. It then feeds the unzipper cut, bit-flipped, doubled and non-gzip input, and expects
 * it to fail with a reason while leaving the output as it was.
 */
#include "platform/platform/Gzip.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Sizes around zlib's internal buffers and the 1 MiB feeding pieces.
TEST(GzipString, RoundTripsAnyBytes) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{70000}, std::size_t{(1u << 20) + 17}}) {
    std::string bytes(size, '\0');
    unsigned state = 12345;
    for (char& c : bytes) {
      state = state * 1103515245u + 12345u;
      // Shifting the 32-bit state by 28 keeps four bits, so long inputs use only 16 byte values,
      // while a shift of 24 keeps eight.
      c = static_cast<char>(state >> (size > 100 ? 28 : 24)); // long inputs compressible, short ones not
    }
    std::string packed, unpacked, reason;
    ASSERT_TRUE(KTPlatform::KTGzipString(bytes, packed)) << size;
    ASSERT_TRUE(KTPlatform::KTGunzipString(packed, unpacked, reason)) << size << ": " << reason;
    EXPECT_EQ(unpacked, bytes) << size;
  }
}

TEST(GzipString, RejectsDamagedInputAndLeavesTheOutputAlone) {
  std::string packed;
  ASSERT_TRUE(KTPlatform::KTGzipString(std::string(5000, 'a') + "tail", packed));
  std::string flipped = packed;
  // Five bytes from the end lies in the CRC-32 field of the eight-byte gzip trailer, so this flip
  // corrupts the stored check.
  flipped[packed.size() - 5] = static_cast<char>(flipped[packed.size() - 5] ^ 1);
  for (const std::string& damaged : {packed.substr(0, packed.size() - 1), flipped, packed + packed,
                                     std::string("plain text")}) {
    std::string bytes = "unchanged", reason;
    EXPECT_FALSE(KTPlatform::KTGunzipString(damaged, bytes, reason));
    EXPECT_EQ(bytes, "unchanged");
    EXPECT_FALSE(reason.empty());
  }
}

} // namespace
