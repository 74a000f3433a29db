#include "App/MapDragPayloads.h"

#include "Models/DragPayloads.h"

#include <gtest/gtest.h>

#include <string>

namespace ombrel::test {
namespace {

const Uuid kRecord = *Uuid::parse("0b5c1a2e-9f3d-4c7a-8e21-6d4f0a9b3c11");
const Uuid kHolder = *Uuid::parse("F00DCAFE-1234-4ABC-9DEF-00112233AABB");

// The front end's drags meet the canvas's, which read and write the records' payloads:
// each kind is written and read exactly as its record is, under the record's type.
TEST(MapDragPayloads, EachKindIsWrittenAndReadAsItsRecord) {
    const struct {
        drag::Kind kind;
        const char* contentType;
        std::string recordText;
    } cases[] = {
        {drag::Kind::branch, DraggedBranchID::contentType, DraggedBranchID{kRecord}.encode()},
        {drag::Kind::siteNode, DraggedSiteNodeID::contentType, DraggedSiteNodeID{kRecord, kHolder}.encode()},
        {drag::Kind::subtopic, DraggedSubtopicID::contentType, DraggedSubtopicID{kRecord, kHolder}.encode()},
        {drag::Kind::page, DraggedPageID::contentType, DraggedPageID{kRecord, kHolder}.encode()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType);
        EXPECT_STREQ(drag::contentType(c.kind), c.contentType);
        EXPECT_EQ(drag::kindOf(c.contentType), c.kind);
        const drag::Ids ids{kRecord, c.kind == drag::Kind::branch ? Uuid() : kHolder};
        EXPECT_EQ(drag::encode(c.kind, ids), c.recordText);
        EXPECT_EQ(drag::decode(c.kind, c.recordText), ids);
    }
    EXPECT_EQ(drag::kindOf("text/plain"), std::nullopt);
    EXPECT_EQ(drag::maxPayloadBytes(), kMaxDragPayloadBytes);
}

// A drop may come from any application: text that is not a payload of the kind offered
// gives nothing.
TEST(MapDragPayloads, TextThatIsNotAPayloadOfTheKindIsRefused) {
    const std::string page = drag::encode(drag::Kind::page, {kRecord, kHolder});
    EXPECT_FALSE(drag::decode(drag::Kind::siteNode, page)) << "a page's payload offered as a site node";
    EXPECT_FALSE(drag::decode(drag::Kind::page, "")) << "nothing";
    EXPECT_FALSE(drag::decode(drag::Kind::branch, "{\"id\":\"not a uuid\"}"));
    std::string padded = drag::encode(drag::Kind::branch, {kRecord, Uuid()});
    padded.insert(1, std::string(drag::maxPayloadBytes(), ' '));
    EXPECT_FALSE(drag::decode(drag::Kind::branch, padded)) << "longer than any payload of ours";
}

}  // namespace
}  // namespace ombrel::test
