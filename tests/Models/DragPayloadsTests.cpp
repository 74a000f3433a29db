/*
 * Pins the JSON text that drag payloads are exchanged as: member names and order, upper-case ids,
 * the content type of each kind, and what the decoder accepts. Encoded text is compared with
 * literals as well as decoded again, because a round trip alone would not notice both directions
 * changing together.
 */
#include "Models/DragPayloads.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace ombrel {
namespace {

// One id is parsed from lower case and the other from upper case, so the encoded text shows that
// the case is normalised and not carried over from the input.
const Uuid kA = *Uuid::parse("0b5c1a2e-9f3d-4c7a-8e21-6d4f0a9b3c11");
const Uuid kB = *Uuid::parse("F00DCAFE-1234-4ABC-9DEF-00112233AABB");

TEST(DragPayloads, EachPayloadRoundTripsWithUpperCaseIdsInTheRecordsOrder) {
    EXPECT_EQ(DraggedBranchID{kA}.encode(), "{\"id\":\"0B5C1A2E-9F3D-4C7A-8E21-6D4F0A9B3C11\"}");
    // The parentheses keep the comma between the two ids inside one macro argument; with bare
    // braces the preprocessor would split the expression there.
    EXPECT_EQ(DraggedSiteNodeID({kA, kB}).encode(),
              "{\"id\":\"0B5C1A2E-9F3D-4C7A-8E21-6D4F0A9B3C11\",\"branchId\":\"F00DCAFE-1234-4ABC-9DEF-00112233AABB\"}");
    EXPECT_EQ(DraggedPageID({kA, kB}).encode().substr(0, 10), "{\"pageId\":");

    EXPECT_EQ(DraggedBranchID::decode(DraggedBranchID{kA}.encode())->id, kA);
    const auto node = DraggedSiteNodeID::decode(DraggedSiteNodeID{kA, kB}.encode());
    ASSERT_TRUE(node);
    EXPECT_EQ(node->id, kA);
    EXPECT_EQ(node->holderId, kB);
    const auto sub = DraggedSubtopicID::decode(DraggedSubtopicID{kB, kA}.encode());
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->id, kB);
    EXPECT_EQ(sub->holderId, kA);
    const auto page = DraggedPageID::decode(DraggedPageID{kA, kB}.encode());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->id, kA);
    EXPECT_EQ(page->holderId, kB);
}

TEST(DragPayloads, EveryContentTypeIsTheApplicationIdWithItsOwnSuffix) {
    EXPECT_STREQ(DraggedBranchID::contentType, "app.ombrel.Ombrel.branch-id");
    EXPECT_STREQ(DraggedSiteNodeID::contentType, "app.ombrel.Ombrel.sitenode-id");
    EXPECT_STREQ(DraggedSubtopicID::contentType, "app.ombrel.Ombrel.subtopic-id");
    EXPECT_STREQ(DraggedPageID::contentType, "app.ombrel.Ombrel.page-id");
}

TEST(DragPayloads, DecodingIsStrictAboutWhatAnyApplicationCouldOffer) {
    const std::string a = kA.toString();
    const std::string b = kB.toString();
    struct Case {
        std::string text;
        bool decodes;
        const char* why;
    };
    // Member order and extra members do not matter, but both ids must be present as UUID strings
    // in a complete object. The last row is well-formed, and an extra member is ignored in the
    // third row, so its length is what gets it refused.
    const Case cases[] = {
        {"{\"id\":\"" + a + "\",\"branchId\":\"" + b + "\"}", true, "the written form"},
        {"{\"branchId\":\"" + b + "\",\"id\":\"" + a + "\"}", true, "member order carries no meaning"},
        {"{\"id\":\"" + a + "\",\"branchId\":\"" + b + "\",\"extra\":[1,2]}", true, "unknown members are ignored"},
        {"{\"id\":\"" + a + "\"}", false, "a missing member"},
        {"{\"id\":\"" + a + "\",\"branchId\":null}", false, "a null member"},
        {"{\"id\":\"" + a + "\",\"branchId\":42}", false, "a number for an id"},
        {"{\"id\":\"" + a + "\",\"branchId\":\"not-a-uuid\"}", false, "text that is no UUID"},
        {"[\"" + a + "\",\"" + b + "\"]", false, "an array"},
        {"\"" + a + "\"", false, "a bare string"},
        {"{\"id\":\"" + a + "\",\"branchId\":\"" + b + "\"", false, "truncated JSON"},
        {"", false, "nothing"},
        {"{\"id\":\"" + a + "\",\"branchId\":\"" + b + "\",\"pad\":\"" + std::string(2000, 'x') + "\"}", false,
         "more than the bound"},
    };
    for (const auto& c : cases) EXPECT_EQ(DraggedSiteNodeID::decode(c.text).has_value(), c.decodes) << c.why;
    EXPECT_FALSE(DraggedPageID::decode("{\"pageId\":\"" + a + "\"}")) << "a page payload without its site node";
}

}  // namespace
}  // namespace ombrel
