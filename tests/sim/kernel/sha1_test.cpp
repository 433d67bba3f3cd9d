// The kernel's SHA-1 digest against published digests.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/errors.h"
#include "platform/utils.h"
#include "sim/machine/machine.h"

namespace {

// Each byte becomes two lower-case digits with a leading zero kept, so 0x0a gives "0a". The third
// char of pair holds the terminator that snprintf writes.
std::string Hex(const uint8_t* digest) {
  std::string text;
  char pair[3];
  for (uint32_t i = 0; i < kSha1DigestSize; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    text += pair;
  }
  return text;
}

TEST(Sha1Test, KnownDigests) {
  sim::Machine machine{sim::Scenario{}};
  // The zero-filled case is joined from two strings because a plain literal would be cut at its
  // first zero byte. Its 3 + 125 = 128 bytes make two whole SHA-1 blocks of 64, so the padding has
  // to go into a third block.
  const std::pair<std::string, const char*> cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string("abc") + std::string(125, '\0'), "034cd3522ba93c2e810130f8cc24dc391d7e5dab"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& [data, expected] : cases) {
    SCOPED_TRACE(data.size());
    uint8_t digest[kSha1DigestSize] = {};
    // data() is not null even for an empty string, so the first case tests a length of zero and
    // not the refused null buffer.
    ASSERT_EQ(sceKernelUtilsSha1Digest(reinterpret_cast<const uint8_t*>(data.data()),
                                       static_cast<uint32_t>(data.size()), digest),
              0);
    EXPECT_EQ(Hex(digest), expected);
  }
}

TEST(Sha1Test, NullBuffersAreRefused) {
  sim::Machine machine{sim::Scenario{}};
  uint8_t digest[kSha1DigestSize] = {};
  const uint8_t data[1] = {0};
  EXPECT_EQ(sceKernelUtilsSha1Digest(data, 1, nullptr), kernel_error::kIllegalArgument);
  EXPECT_EQ(sceKernelUtilsSha1Digest(nullptr, 4, digest), kernel_error::kIllegalArgument);
}

}  // namespace
