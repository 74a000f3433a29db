/*
 * Checks that identifiers survive the trip between text and value, that malformed text is refused,
 * and that random ones are distinct.
 */
#include "Platform/Uuid.h"

#include <gtest/gtest.h>

#include <unordered_set>

using ombrel::Uuid;

TEST(Uuid, PrintsUpperCaseAndParsesEitherCase) {
    const auto id = Uuid::parse("8f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->toString(), "8F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B");
    EXPECT_EQ(Uuid::parse(id->toString()), id);
}

TEST(Uuid, RejectsMalformedText) {
    // In turn: empty, no dashes, a digit short, one too many, a wrong separator and a non-hex
    // letter.
    for (const char* text : {"", "8F1C2A3B4D5E4F608A7B9C0D1E2F3A4B", "8F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4",
                             "8F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4BX", "8F1C2A3B-4D5E-4F60-8A7B_9C0D1E2F3A4B",
                             "GF1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B"}) {
        EXPECT_FALSE(Uuid::parse(text)) << text;
    }
}

TEST(Uuid, RandomIdsAreVersion4AndDistinct) {
    std::unordered_set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        const Uuid id = Uuid::random();
        // Index 14 follows 8 digits, a dash, 4 digits and a dash, where the version digit stands.
        EXPECT_EQ(id.toString()[14], '4');
        EXPECT_TRUE(seen.insert(id).second);
    }
    EXPECT_TRUE(Uuid().isNil());
}
