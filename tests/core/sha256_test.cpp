// SHA-256 against the standard's test vectors, fed whole and in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/sha256.h"

namespace miroha {
namespace {

TEST(Sha256, GivesTheStandardsDigests) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sha256Hex(c.message.data(), c.message.size()), c.digest) << c.message.size();
    // Pieces of every length from 1 to 130 bytes, across block boundaries.
    Sha256 hash;
    size_t piece = 1;
    for (size_t at = 0; at < c.message.size(); at += piece, piece = piece % 130 + 1) {
      hash.update(c.message.data() + at, std::min(piece, c.message.size() - at));
    }
    EXPECT_EQ(hash.finishHex(), c.digest) << c.message.size();
  }
}

}  // namespace
}  // namespace miroha
