#include "Platform/Crypto.h"

#include <gtest/gtest.h>

using namespace ombrel::crypto;

TEST(Crypto, Sha256AndFnvMatchKnownVectors) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
}

TEST(Crypto, SealedDataOpensOnlyWithItsKeyAndUnaltered) {
    const Bytes key = randomKey256();
    const std::string secret = "sk-ant-secret";
    const Bytes plain(secret.begin(), secret.end());
    Bytes sealed = seal(key, plain);
    Bytes out;
    ASSERT_TRUE(open(key, sealed, out));
    EXPECT_EQ(out, plain);
    EXPECT_FALSE(open(randomKey256(), sealed, out));
    sealed[sealed.size() / 2] ^= 1;
    EXPECT_FALSE(open(key, sealed, out));
    EXPECT_NE(seal(key, plain), seal(key, plain));  // fresh nonce each time
}
