// The share file: built from a map read back from its SQLite file, written as a ZIP
// archive and read again; the reader's refusals; the display names a share carries.

#include "Models/JsonRecordCoding.h"
#include "Models/MindmapGraphFixture.h"
#include "Platform/UnicodeText.h"
#include "Platform/ZipArchive.h"
#include "Models/OmbrelDocURL.h"
#include "Sharing/HTMLViewRenderer.h"
#include "Sharing/ShareBundleBuilder.h"
#include "Sharing/ShareBundleReader.h"
#include "Sharing/ShareImportTexts.h"
#include "Sharing/ShareBundleWriter.h"
#include "Sharing/ShareDisplayName.h"
#include "Sharing/SharePayloadReader.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

using sharing::ShareBundle;
using sharing::ShareBundleBuilder;
using sharing::ShareBundleReader;
using sharing::ShareBundleWriter;
using sharing::ShareError;

std::optional<Url> unchangedURL(const Url& url) { return url; }

/// A map saved to its SQLite file and read back: the map the user shares.
class ShareBundleTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        auto& graph = makeGraph();
        auto reading = node("https://www.example.com/a", "Loading...");
        reading.pages.push_back(page("https://example.com/b", "Second Ünïcode page"));
        reading.pages.back().description = "About \"quotes\" & <tags>";
        auto gone = node("https://gone.example.org/", "Deleted page");
        gone.deletedAt = Date::fromUnixSeconds(1'700'000'500);
        auto summary = node(OmbrelDocURL::agentPageURL(Uuid::random()).absoluteString(), "Summary");
        topicId = addBranch(graph, "New Topic", {reading, gone, summary});
        otherId = addBranch(graph, "Recipes", {node("https://food.example.net/soup", "Soup")});
        auto deleted = addBranch(graph, "Closed for good", {node("https://old.example.com/", "Old")});
        editById(graph, deleted, [](Branch& b) { b.deletedAt = Date::fromUnixSeconds(1'700'000'600); });
        ASSERT_EQ(insertMapRow("Second"), 2);
        addBranch(graph, "Elsewhere", {node("https://second-map.example.com/", "Other map")}, 2);
        graph.flushPendingSave();
        settle();
        stored = &loadGraph();
        ASSERT_TRUE(stored->branchIndex(topicId));
    }

    ShareBundle topicBundle(bool images = false, const ShareBundleBuilder::ImageLoader& loader = {}) {
        return ShareBundleBuilder::buildTopic(byId(*stored, topicId), stored->branches(), images, "1.2",
                                              Date::fromUnixSeconds(1'735'787'045.75), loader,
                                              &ShareBundleTest::liveOnly);
    }
    ShareBundle mapBundle() {
        return ShareBundleBuilder::buildMap(mapRecord(1, "Untitled"), stored->branches(), false, "1.2",
                                            Date::fromUnixSeconds(1'735'787'045), {}, &ShareBundleTest::liveOnly);
    }
    /// The program's resolver: its own documents stay out of a share.
    static std::optional<Url> liveOnly(const Url& url) {
        if (OmbrelDocURL::parse(url)) return std::nullopt;
        return url;
    }

    Uuid topicId;
    Uuid otherId;
    MindmapGraph* stored = nullptr;
};

TEST_F(ShareBundleTest, TopicBundleCarriesTheLiveRecordsUnderReadableNames) {
    const auto bundle = topicBundle();
    ASSERT_TRUE(bundle.topicPayload);
    EXPECT_FALSE(bundle.mapPayload);
    const auto& payload = *bundle.topicPayload;
    // The deleted site node and the local document's node stay out.
    ASSERT_EQ(payload.siteNodes.size(), 1u);
    EXPECT_EQ(payload.branch.siteNodes, payload.siteNodes);
    // Placeholders give way to the content: the node's label and the topic's name
    // take the host without "www."; the page titled "Loading..." takes it too.
    EXPECT_EQ(payload.siteNodes[0].topic, "example.com");
    EXPECT_EQ(payload.branch.name, "example.com");
    ASSERT_EQ(payload.pages.size(), 2u);
    EXPECT_EQ(payload.pages[0].title, "example.com");
    EXPECT_EQ(payload.pages[1].title, "Second Ünïcode page");
    EXPECT_EQ(bundle.manifest.kind, sharing::ShareKind::topic);
    EXPECT_EQ(bundle.manifest.createdAt, Date::fromUnixSeconds(1'735'787'045.75));
    EXPECT_EQ(bundle.manifest.creator.appVersion, "1.2");
    EXPECT_FALSE(bundle.manifest.hasImages);
    EXPECT_EQ(bundle.manifest.payloadSha256.size(), 64u);
    EXPECT_EQ(bundle.manifest.payloadSha256, sharing::payloadDigest(sharing::shareEncode(payload.toJson())));
}

TEST_F(ShareBundleTest, MapBundleHoldsOnlyTheMapsLiveTopicsAndNamesAPlaceholderMap) {
    const auto bundle = mapBundle();
    ASSERT_TRUE(bundle.mapPayload);
    const auto& payload = *bundle.mapPayload;
    ASSERT_EQ(payload.branches.size(), 2u);  // not the deleted topic, not map 2's
    EXPECT_EQ(payload.branches[0].id, topicId);
    EXPECT_EQ(payload.branches[1].id, otherId);
    EXPECT_EQ(payload.siteNodes.size(), 2u);
    EXPECT_EQ(payload.pages.size(), 3u);
    EXPECT_EQ(payload.map.name, "example.com");  // "Untitled" takes the first topic's name
    const auto json = nlohmann::json::parse(sharing::shareEncode(payload.toJson()));
    EXPECT_FALSE(json["map"].contains("dataStoreId"));
}

TEST_F(ShareBundleTest, WrittenArchiveReadsBackAsTheSameBundle) {
    // Bytes that deflate to almost nothing, as a picture's never do.
    const std::string picture = "\xff\xd8" + std::string(64 * 1024, 'j');
    int loads = 0;
    const auto loader = [&](const Url& url) -> std::optional<std::pair<std::string, std::string>> {
        ++loads;
        if (url.host() != std::optional<std::string>("www.example.com")) return std::nullopt;
        return std::make_pair(std::string("hero_a.jpg"), picture);
    };
    for (const bool images : {false, true}) {
        SCOPED_TRACE(images);
        auto bundle = topicBundle(images, loader);
        EXPECT_EQ(bundle.manifest.hasImages, images);
        const auto bytes = ShareBundleWriter::write(bundle);
        const auto archive = platform::ZipArchive::open(bytes);
        ASSERT_TRUE(archive);
        auto expectedPaths = std::vector<std::string>{"manifest.json", "payload.json"};
        if (images) expectedPaths.push_back("images/hero_a.jpg");
        EXPECT_EQ(archive->paths(), expectedPaths);
        // A picture is stored as it is: deflating it again would only cost time.
        if (images) {
            EXPECT_GT(bytes.size(), picture.size());
        }
        EXPECT_EQ(sharing::payloadDigest(archive->extract("payload.json")), bundle.manifest.payloadSha256);
        const auto manifestText = archive->extract("manifest.json");
        EXPECT_EQ(manifestText.find("createdAt"), 2u) << manifestText;  // keys sorted, compact
        EXPECT_NE(manifestText.find("\"2025-01-02T03:04:05Z\""), std::string::npos) << manifestText;

        const auto back = ShareBundleReader::read(bytes);
        // Dates travel in whole seconds.
        bundle.manifest.createdAt = Date::fromUnixSeconds(1'735'787'045);
        EXPECT_EQ(back.manifest, bundle.manifest);
        EXPECT_EQ(back.images, bundle.images);
        ASSERT_TRUE(back.topicPayload);
        EXPECT_EQ(back.id(), bundle.id());
        EXPECT_EQ(sharing::shareEncode(back.topicPayload->toJson()), sharing::shareEncode(bundle.topicPayload->toJson()));
    }
    EXPECT_EQ(loads, 2);  // only the bundle with images asked, once a page

    const auto map = mapBundle();
    const auto back = ShareBundleReader::read(ShareBundleWriter::write(map));
    ASSERT_TRUE(back.mapPayload);
    EXPECT_EQ(back.mapPayload->branches.size(), 2u);
    EXPECT_TRUE(back.mapPayload->map.dataStoreId);  // a fresh one: the sender's stays home
}

TEST_F(ShareBundleTest, AMapShareEncodesEachRecordAsItOwnEncodingSaysAndReadsBackTheSameRecords) {
    auto bundle = mapBundle();
    auto& payload = *bundle.mapPayload;
    ASSERT_GE(payload.pages.size(), 3u);
    // One page id twice in the page list, the second record with another title, and a
    // site node of the list that differs from its topic's copy: each written as it is.
    Page retitled = payload.pages.front();
    retitled.title = "Retitled";
    payload.pages.push_back(retitled);
    payload.siteNodes.back().topic = "Changed in the list only";
    bundle.manifest.payloadSha256 = sharing::payloadDigest(sharing::shareEncode(payload.toJson()));

    const auto each = [](const auto& records) {
        auto out = nlohmann::json::array();
        for (const auto& record : records) out.push_back(record.toJson(JsonCoding::share()));
        return sharing::shareEncode(out);
    };
    const auto encoded = payload.toJson();
    EXPECT_EQ(sharing::shareEncode(encoded["branches"]), each(payload.branches));
    EXPECT_EQ(sharing::shareEncode(encoded["siteNodes"]), each(payload.siteNodes));
    EXPECT_EQ(sharing::shareEncode(encoded["pages"]), each(payload.pages));
    EXPECT_EQ(sharing::shareEncode(encoded["subtopics"]), each(payload.subtopics));

    const auto back = ShareBundleReader::read(ShareBundleWriter::write(bundle));
    ASSERT_TRUE(back.mapPayload);
    EXPECT_EQ(back.id(), bundle.id());
    EXPECT_EQ(each(back.mapPayload->branches), each(payload.branches));
    EXPECT_EQ(each(back.mapPayload->siteNodes), each(payload.siteNodes));
    EXPECT_EQ(each(back.mapPayload->pages), each(payload.pages));
    EXPECT_EQ(back.mapPayload->pages.back().title, "Retitled");
    EXPECT_EQ(back.mapPayload->siteNodes.back().topic, "Changed in the list only");
}

/// An archive of the given entries, the payload's digest as `digest` says.
std::string archiveOf(const std::vector<platform::ZipArchive::Entry>& entries) {
    return platform::ZipArchive::write(entries);
}

TEST_F(ShareBundleTest, ReaderRefusesWhatIsNotAnIntactBundle) {
    const auto bundle = topicBundle();
    const auto payload = sharing::shareEncode(bundle.topicPayload->toJson());
    const auto manifestWith = [&](const std::function<void(nlohmann::json&)>& change) {
        auto json = bundle.manifest.toJson();
        change(json);
        return json.dump();
    };
    const auto keep = [](nlohmann::json&) {};
    std::string tampered = payload;
    tampered[tampered.size() / 2] ^= 1;
    struct Case {
        const char* name;
        std::string bytes;
        ShareError expected;
    };
    using K = ShareError::Kind;
    const std::vector<Case> cases = {
        {"empty", "", ShareError(K::notAZip)},
        {"not a zip", "PK not really", ShareError(K::notAZip)},
        {"no manifest", archiveOf({{"payload.json", payload}}), ShareError(K::missingManifest)},
        {"manifest not JSON", archiveOf({{"manifest.json", "{"}, {"payload.json", payload}}), ShareError(K::invalidFormat)},
        {"other format", archiveOf({{"manifest.json", manifestWith([](nlohmann::json& j) { j["format"] = "zipshare"; })},
                                    {"payload.json", payload}}),
         ShareError(K::invalidFormat)},
        {"capitalised kind", archiveOf({{"manifest.json", manifestWith([](nlohmann::json& j) { j["kind"] = "Topic"; })},
                                        {"payload.json", payload}}),
         ShareError(K::invalidFormat)},
        {"version as text", archiveOf({{"manifest.json", manifestWith([](nlohmann::json& j) { j["formatVersion"] = "1"; })},
                                       {"payload.json", payload}}),
         ShareError(K::invalidFormat)},
        {"no hasImages", archiveOf({{"manifest.json", manifestWith([](nlohmann::json& j) { j.erase("hasImages"); })},
                                    {"payload.json", payload}}),
         ShareError(K::invalidFormat)},
        {"fractional date", archiveOf({{"manifest.json",
                                        manifestWith([](nlohmann::json& j) { j["createdAt"] = "2025-01-02T03:04:05.5Z"; })},
                                       {"payload.json", payload}}),
         ShareError(K::invalidFormat)},
        {"version 2", archiveOf({{"manifest.json", manifestWith([](nlohmann::json& j) { j["formatVersion"] = 2; })},
                                 {"payload.json", payload}}),
         ShareError(K::unsupportedVersion, 2)},
        {"version 0", archiveOf({{"manifest.json", manifestWith([](nlohmann::json& j) { j["formatVersion"] = 0; })}}),
         ShareError(K::unsupportedVersion, 0)},
        {"no payload", archiveOf({{"manifest.json", manifestWith(keep)}}), ShareError(K::missingPayload)},
        {"payload changed", archiveOf({{"manifest.json", manifestWith(keep)}, {"payload.json", tampered}}),
         ShareError(K::payloadHashMismatch)},
        {"upper-case digest",
         archiveOf({{"manifest.json", manifestWith([](nlohmann::json& j) {
                         auto text = j["payloadSha256"].get<std::string>();
                         for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                         j["payloadSha256"] = text;
                     })},
                    {"payload.json", payload}}),
         ShareError(K::payloadHashMismatch)},
        {"images promised, none there",
         archiveOf({{"manifest.json", manifestWith([](nlohmann::json& j) { j["hasImages"] = true; })}, {"payload.json", payload}}),
         ShareError(K::imagePresenceMismatch)},
        {"images not announced",
         archiveOf({{"manifest.json", manifestWith(keep)}, {"payload.json", payload}, {"images/x.jpg", "x"}}),
         ShareError(K::imagePresenceMismatch)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ShareBundleReader::read(c.bytes);
            ADD_FAILURE() << "read";
        } catch (const ShareError& error) {
            EXPECT_EQ(error.kind(), c.expected.kind());
            EXPECT_EQ(error.version(), c.expected.version());
            EXPECT_FALSE(std::string(error.what()).empty());
        }
    }
    // Entries outside "images/" and one named exactly "images/" are not images; a
    // further folder stays in the name; an extra manifest key is ignored.
    const auto extra = archiveOf({{"manifest.json", manifestWith([](nlohmann::json& j) {
                                       j["hasImages"] = true;
                                       j["comment"] = "extra";
                                   })},
                                  {"payload.json", payload},
                                  {"notes.txt", "n"},
                                  {"images/", ""},
                                  {"images/sub/hero.jpg", "h"}});
    const auto read = ShareBundleReader::read(extra);
    EXPECT_EQ(read.images, (std::map<std::string, std::string>{{"sub/hero.jpg", "h"}}));
}

TEST_F(ShareBundleTest, ReaderUnpacksNoMoreThanItsCapsAllowInAll) {
    auto bundle = topicBundle();
    bundle.manifest.hasImages = true;
    bundle.images = {{"a.jpg", std::string(600, 'a')}, {"b.jpg", std::string(600, 'b')}};
    const auto bytes = ShareBundleWriter::write(bundle);
    // Each entry fits alone; together they pass what the share may unpack to.
    const std::size_t records = sharing::shareEncode(bundle.manifest.toJson()).size() +
                                sharing::shareEncode(bundle.topicPayload->toJson()).size();
    ShareBundleReader::Limits limits;
    limits.imageBytes = 600;
    limits.imagesBytes = 1200;
    EXPECT_EQ(ShareBundleReader::read(bytes, limits).images.size(), 2u);
    struct Case {
        const char* name;
        std::size_t image;
        std::size_t images;
        std::size_t payload;
    };
    const Case refusals[] = {
        {"an image past its own bound", 599, 1200, ShareBundleReader::kMaxPayloadBytes},
        {"the images past their budget together", 600, 900, ShareBundleReader::kMaxPayloadBytes},
        {"the payload past its bound", 600, 1200, records / 2},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        limits.imageBytes = c.image;
        limits.imagesBytes = c.images;
        limits.payloadBytes = c.payload;
        try {
            ShareBundleReader::read(bytes, limits);
            ADD_FAILURE() << "read past a bound";
        } catch (const ShareError& error) {
            EXPECT_EQ(error.kind(), ShareError::Kind::tooLarge);
        }
    }
    limits = {};
    limits.entries = 3;
    try {
        ShareBundleReader::read(bytes, limits);
        ADD_FAILURE() << "read past the entry count";
    } catch (const ShareError& error) {
        EXPECT_EQ(error.kind(), ShareError::Kind::tooLarge);
    }
}

// A small share file may claim to unpack to anything: a picture past its bound, or
// pictures past their budget together, are refused by their declared size, before they
// are unpacked; a payload is read a record at a time, so one that is not a payload is
// refused where it stops being one.
TEST_F(ShareBundleTest, ASmallFileThatUnpacksToALotIsRefused) {
    const auto bundle = topicBundle();
    const std::string payload = sharing::shareEncode(bundle.topicPayload->toJson());
    const auto manifest = [&](bool hasImages, const std::string& forPayload) {
        auto m = bundle.manifest;
        m.hasImages = hasImages;
        m.payloadSha256 = sharing::payloadDigest(forPayload);
        return sharing::shareEncode(m.toJson());
    };
    const std::string zeros21(21u << 20, '\0');
    const std::string zeros17(17u << 20, '\0');
    std::string emptyRecords = R"({"branch":{},"subtopics":[],"siteNodes":[],"pages":[)";
    while (emptyRecords.size() < (4u << 20)) emptyRecords += "{},";
    emptyRecords += "{}]}";
    const std::string brackets = std::string(1u << 20, '[') + std::string(1u << 20, ']');
    using K = ShareError::Kind;
    struct Case {
        const char* name;
        std::string archive;
        std::optional<K> refused;  // none: a record that does not decode
    };
    const std::vector<Case> cases = {
        {"a picture of 21 MB", archiveOf({{"manifest.json", manifest(true, payload)}, {"payload.json", payload},
                                          {"images/hero_big.jpg", zeros21}}),
         K::tooLarge},
        {"four pictures of 17 MB", archiveOf({{"manifest.json", manifest(true, payload)}, {"payload.json", payload},
                                              {"images/a.jpg", zeros17}, {"images/b.jpg", zeros17},
                                              {"images/c.jpg", zeros17}, {"images/d.jpg", zeros17}}),
         K::tooLarge},
        {"a payload of brackets", archiveOf({{"manifest.json", manifest(false, brackets)}, {"payload.json", brackets}}),
         K::invalidFormat},
        {"a payload of empty records",
         archiveOf({{"manifest.json", manifest(false, emptyRecords)}, {"payload.json", emptyRecords}}), std::nullopt},
        {"a payload of empty records, digest wrong",
         archiveOf({{"manifest.json", manifest(false, payload)}, {"payload.json", emptyRecords}}),
         K::payloadHashMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ShareBundleReader::read(c.archive);
            ADD_FAILURE() << "read";
        } catch (const ShareError& error) {
            ASSERT_TRUE(c.refused) << error.what();
            EXPECT_EQ(error.kind(), *c.refused);
        } catch (const RecordCodingError& error) {
            EXPECT_FALSE(c.refused) << error.what();
            EXPECT_EQ(error.keyPath(), "branch.id");
        }
    }
    // Pictures within their bounds come through as they were.
    const std::string picture(3u << 20, 'p');
    const auto read = ShareBundleReader::read(
        archiveOf({{"manifest.json", manifest(true, payload)}, {"payload.json", payload}, {"images/p.jpg", picture}}));
    EXPECT_EQ(read.images.at("p.jpg"), picture);
}

// The records of a payload are taken one at a time: a payload whose first page does not
// decode is refused before the rest of it is read.
TEST(SharePayloadReader, APayloadIsRefusedAtItsFirstRecordThatDoesNotDecode) {
    const std::string head = R"({"subtopics":[],"siteNodes":[],"pages":[{"title":"no id"},)";
    std::size_t given = 0;
    const sharing::PayloadSource endless = [&](char* buffer, std::size_t size) {
        // The head, then empty records without end.
        for (std::size_t i = 0; i < size; ++i, ++given)
            buffer[i] = given < head.size() ? head[given] : "{},"[(given - head.size()) % 3];
        return size;
    };
    try {
        sharing::readPayload(sharing::ShareKind::topic, endless, true);
        ADD_FAILURE() << "read";
    } catch (const RecordCodingError& error) {
        EXPECT_EQ(error.keyPath(), "pages[0].id");
    }
    EXPECT_LT(given, 1u << 20) << "the rest of the payload was read";
}

// A share the program builds is one it can read: a picture past a reader's bound, and
// those past the pictures' budget, stay out of it.
TEST_F(ShareBundleTest, TheBuilderKeepsItsPicturesWithinWhatAReaderTakes) {
    const auto loader = [](const Url& url) -> std::optional<std::pair<std::string, std::string>> {
        const std::string host = url.host().value_or("");
        if (host == "www.example.com") return std::pair{std::string("big.jpg"), std::string(21u << 20, 'b')};
        return std::pair{host + ".jpg", std::string(1000, 'p')};
    };
    const auto bundle = topicBundle(true, loader);
    EXPECT_TRUE(bundle.manifest.hasImages);
    EXPECT_FALSE(bundle.images.count("big.jpg"));
    EXPECT_TRUE(bundle.images.count("example.com.jpg"));
    EXPECT_EQ(ShareBundleReader::read(ShareBundleWriter::write(bundle)).images, bundle.images);
}

TEST_F(ShareBundleTest, OnlyWebPagesAreReadFromAShareAndTheRestAreCounted) {
    auto bundle = topicBundle();
    auto& payload = *bundle.topicPayload;
    ASSERT_FALSE(payload.siteNodes.empty());
    const std::size_t web = payload.pages.size();
    for (const char* address : {"javascript:alert(document.cookie)", "file:///etc/passwd", "ombrel-doc://agent-page/x"}) {
        Page hostile(*Url::parse(address), "Click me");
        payload.pages.push_back(hostile);
        payload.siteNodes.front().pages.push_back(hostile);
    }
    payload.siteNodes.front().lastViewedPageId = payload.pages.back().id;
    // A page listed only in the page list is not imported, so not announced.
    payload.pages.push_back(Page(*Url::parse("https://orphan.example/"), "Orphan"));
    bundle.manifest.payloadSha256 = sharing::payloadDigest(sharing::shareEncode(payload.toJson()));
    const auto read = ShareBundleReader::read(ShareBundleWriter::write(bundle));
    EXPECT_EQ(read.skippedPages, 3u);
    EXPECT_EQ(read.importablePages, web);
    for (const auto& page : read.topicPayload->pages) EXPECT_TRUE(page.url.isHttpOrHttps()) << page.url.absoluteString();
    for (const auto& node : read.topicPayload->siteNodes) {
        for (const auto& page : node.pages) EXPECT_TRUE(page.url.isHttpOrHttps()) << page.url.absoluteString();
        EXPECT_NE(node.lastViewedPageId, std::optional<Uuid>(payload.pages[payload.pages.size() - 2].id));
    }
    const auto subtitle = sharing::share_import_texts::subtitle(read);
    EXPECT_NE(subtitle.find("A topic with " + std::to_string(web) + " page"), std::string::npos) << subtitle;
    EXPECT_NE(subtitle.find("3 pages are not web pages and are left out."), std::string::npos) << subtitle;
}

// A share file says what it likes: its names and texts are read within the program's
// bounds, its addresses without user name and password, for the import sheet and the map.
TEST_F(ShareBundleTest, NamesTextsAndAddressesOfAShareAreReadWithinTheProgramsBounds) {
    using namespace std::string_literals;
    const std::string megabyte(1'000'000, 'n');
    const std::string hostile = "Line one\nLine two\0and\u202Egnp.exe\u200F"s;
    const std::string hostileAsOneLine = "Line one Line two and gnp.exe";
    auto bundle = topicBundle();
    auto& payload = *bundle.topicPayload;
    payload.branch.name = megabyte;
    payload.branch.contentSummary = megabyte;
    for (auto& sub : payload.subtopics) sub.name = hostile;
    for (auto& node : payload.siteNodes) {
        node.topic = hostile;
        for (auto& page : node.pages) page.title = megabyte;
    }
    payload.pages.front().url = *Url::parse("https://alice:hunter2@example.com/private");
    payload.pages.front().title = hostile;
    payload.pages.front().description = "First line.\r\nSecond\0 line\u202E."s + megabyte;
    bundle.manifest.payloadSha256 = sharing::payloadDigest(sharing::shareEncode(payload.toJson()));
    const auto read = ShareBundleReader::read(ShareBundleWriter::write(bundle));
    const auto& got = *read.topicPayload;
    EXPECT_EQ(got.branch.name, std::string(300, 'n'));
    EXPECT_EQ(got.branch.contentSummary, std::string(1000, 'n'));
    for (const auto& sub : got.subtopics) EXPECT_EQ(sub.name, hostileAsOneLine);
    for (const auto& node : got.siteNodes) {
        EXPECT_EQ(node.topic, hostileAsOneLine);
        for (const auto& page : node.pages) EXPECT_LE(page.title.size(), 300u);
    }
    EXPECT_EQ(got.pages.front().url.absoluteString(), "https://example.com/private");
    EXPECT_EQ(got.pages.front().title, hostileAsOneLine);
    ASSERT_TRUE(got.pages.front().description);
    EXPECT_EQ(got.pages.front().description->substr(0, 30), "First line.\nSecond line." + std::string(6, 'n'));
    EXPECT_EQ(unicode::characterCount(*got.pages.front().description), 1000u);
    EXPECT_EQ(sharing::share_import_texts::title(read), "Import \"" + std::string(300, 'n') + "\"");
}

TEST_F(ShareBundleTest, WriterRefusesABundleWithoutPayloadOrWithANumberThatIsNotFinite) {
    ShareBundle empty;
    try {
        ShareBundleWriter::write(empty);
        ADD_FAILURE() << "written";
    } catch (const ShareError& error) {
        EXPECT_EQ(error.kind(), ShareError::Kind::noPayload);
    }
    auto branch = byId(*stored, otherId);
    branch.angle = std::numeric_limits<double>::quiet_NaN();
    try {
        ShareBundleBuilder::buildTopic(branch, stored->branches(), false, "1", Date::now(), {}, unchangedURL);
        ADD_FAILURE() << "built";
    } catch (const ShareError& error) {
        EXPECT_EQ(error.kind(), ShareError::Kind::encodingFailed);
    }
    Branch stranger("Stranger", 1, 0, 0);
    try {
        ShareBundleBuilder::buildTopic(stranger, stored->branches(), false, "1", Date::now(), {}, unchangedURL);
        ADD_FAILURE() << "built";
    } catch (const ShareError& error) {
        EXPECT_EQ(error.kind(), ShareError::Kind::branchNotInGraph);
    }
}

TEST(ShareDisplayName, ResolvesPlaceholdersFromTheFirstUsableFallback) {
    namespace N = sharing::ShareDisplayName;
    struct Case {
        std::string name;
        std::vector<std::optional<std::string>> fallbacks;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"  Topic \n", {"news.example"}, "news.example"},
        {" \t\n", {std::nullopt, "  second "}, "second"},
        {"topic", {"x"}, "topic"},
        {"Loading\u2026", {"Untitled", "Real"}, "Real"},
        {"Loading", {"x"}, "Loading"},
        {"  My Topic  ", {}, "My Topic"},
        {"New Subtopic", {"Loading...", std::nullopt}, "Untitled"},
    };
    for (const auto& c : cases) EXPECT_EQ(N::resolve(c.name, c.fallbacks), c.expected) << c.name;
    EXPECT_EQ(N::displayHost(*Url::parse("https://www.example.com/x")), "example.com");
    EXPECT_EQ(N::displayHost(*Url::parse("file:///tmp/a.html")), std::nullopt);

    // A placeholder page without a host takes its address; a published local document
    // moves to its public copy and loses its start-up stamps.
    Branch branch("Untitled Topic", 1, 0, 0);
    SiteNode local(std::vector<Page>{Page(*Url::parse("file:///tmp/a.html"), "New Topic")});
    local.pages[0].loadOnStartupAt = Date::now();
    local.pages[0].pinSortIndex = 3;
    branch.siteNodes = {local, SiteNode(std::vector<Page>{})};
    const auto sanitized = N::liveSanitizedBranch(branch);
    EXPECT_EQ(sanitized.siteNodes[0].pages[0].title, "file:///tmp/a.html");
    EXPECT_EQ(sanitized.siteNodes[1].topic, "Untitled");
    const auto moved = N::applyingSummaryResolver(
        [](const Url&) { return Url::parse("https://pages.example.com/p/1"); }, sanitized);
    ASSERT_EQ(moved.siteNodes.size(), 1u);  // the node without pages is left out
    EXPECT_EQ(moved.siteNodes[0].pages[0].url.absoluteString(), "https://pages.example.com/p/1");
    EXPECT_EQ(moved.siteNodes[0].pages[0].id, local.pages[0].id);
    EXPECT_FALSE(moved.siteNodes[0].pages[0].loadOnStartupAt);
    EXPECT_FALSE(moved.siteNodes[0].pages[0].pinSortIndex);
}

// The public page shows what a stranger sent: every text is escaped and only web pages
// become links.
TEST(HTMLViewRenderer, EscapesEveryTextAndLinksOnlyWebPages) {
    sharing::TopicPayload payload;
    payload.branch = Branch("<script>alert(1)</script>", 1, 0, 0);
    SiteNode node(std::vector<Page>{Page(*Url::parse("https://example.com/?a=1&b=\"2\""), "Tom & \"Jerry\""),
                                    Page(*Url::parse("javascript:alert(2)"), "Click me")});
    node.topic = "<b>site</b>";
    payload.siteNodes = {node};
    const auto page = sharing::HTMLViewRenderer::renderTopic(payload, "id\"><img src=x>");
    // The page's own script and pictures only: nothing the share holds becomes markup.
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_EQ(page.find("<b>site"), std::string::npos);
    EXPECT_EQ(page.find("<img src=x"), std::string::npos);
    EXPECT_NE(page.find("href=\"ombrel://share/idimgsrcx\""), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.find("href=\"https://example.com/?a=1&amp;b="), std::string::npos);
    EXPECT_EQ(page.find("b=\"2"), std::string::npos);
    EXPECT_NE(page.find("Tom &amp; &quot;Jerry&quot;"), std::string::npos);
    EXPECT_EQ(page.find("href=\"javascript:"), std::string::npos);
    EXPECT_NE(page.find("Click me"), std::string::npos);
}

}  // namespace
}  // namespace ombrel::test
