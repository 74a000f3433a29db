#include "Services/PageStateCache.h"

#include "Platform/Date.h"
#include "Support/EngineSessionStates.h"
#include "Support/FakeWebView.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace ombrel;
using test::FakeWebViewImage;

namespace {

namespace fs = std::filesystem;

std::optional<std::string> fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::shared_ptr<platform::WebViewImage> image(const std::string& label) {
    return std::make_shared<FakeWebViewImage>(label);
}

Uuid pageNumber(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *Uuid::parse(text);
}

class PageStateCacheTest : public ::testing::Test {
protected:
    void SetUp() override { Date::setNowProviderForTesting([this] { return now; }); }
    void TearDown() override {
        cache.reset();
        Date::setNowProviderForTesting({});
    }
    PageStateCache& open(PageStateCache::Limits limits = {}) {
        cache = std::make_unique<PageStateCache>(dir / "cache", limits);
        return *cache;
    }
    fs::path folderOf(const Uuid& page) const { return dir / "cache" / page.toString(); }
    std::optional<double> accessed(const Uuid& page) const {
        const auto text = fileText(folderOf(page) / "meta.json");
        if (!text) return std::nullopt;
        return nlohmann::json::parse(*text).at("accessed").get<double>();
    }

    test::TempDir dir;
    Date now = Date::fromUnixSeconds(1'800'000'000);
    std::unique_ptr<PageStateCache> cache;
};

}  // namespace

// Each save writes only what it was given; what an earlier save wrote stays. A fresh
// cache over the same folder (a later run) reads the same.
TEST_F(PageStateCacheTest, SavesKeepWhatEarlierSavesWroteAndALaterRunReadsIt) {
    struct Step {
        std::optional<std::string> state;
        const char* snapshot;  // label, or none
        std::optional<std::string> expectedState;
        std::optional<std::string> expectedSnapshot;
    };
    const std::vector<Step> steps = {
        {"s1", nullptr, "s1", std::nullopt},
        {std::nullopt, "p1", "s1", "JPEG:p1"},
        {"s2", nullptr, "s2", "JPEG:p1"},
        {std::nullopt, "unencodable", "s2", "JPEG:p1"},
        {"s3", "p2", "s3", "JPEG:p2"},
    };
    auto& c = open();
    const Uuid page = pageNumber(1);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const auto& step = steps[i];
        c.save(page, step.state, step.snapshot ? image(step.snapshot) : nullptr);
        c.waitUntilIdle();
        const auto loaded = c.load(page);
        EXPECT_EQ(loaded.interactionState, step.expectedState);
        EXPECT_EQ(loaded.snapshot, step.expectedSnapshot);
        EXPECT_EQ(fileText(folderOf(page) / "state.bin"), step.expectedState);
        EXPECT_EQ(fileText(folderOf(page) / "snapshot.jpg"), step.expectedSnapshot);
    }
    c.waitUntilIdle();
    cache.reset();
    PageStateCache later(dir / "cache");
    const auto loaded = later.load(page);
    EXPECT_EQ(loaded.interactionState, "s3");
    EXPECT_EQ(loaded.snapshot, "JPEG:p2");
    later.waitUntilIdle();
    for (const auto& entry : fs::directory_iterator(folderOf(page)))
        EXPECT_FALSE(entry.path().extension() == ".tmp") << "a temporary file stayed: " << entry.path();
}

TEST_F(PageStateCacheTest, MetaNamesThePageAndTheLastAccessAndNothingIsWrittenForNothing) {
    auto& c = open();
    const Uuid page = pageNumber(7);
    c.save(page, std::nullopt, nullptr);
    c.save(pageNumber(8), std::nullopt, image("unencodable"));
    c.waitUntilIdle();
    EXPECT_FALSE(fs::exists(folderOf(page)));
    EXPECT_FALSE(fs::exists(folderOf(pageNumber(8)) / "snapshot.jpg")) << "a picture that cannot be encoded";
    EXPECT_FALSE(c.load(page).interactionState);

    c.save(page, std::string("state"), nullptr);
    c.waitUntilIdle();
    const auto meta = nlohmann::json::parse(*fileText(folderOf(page) / "meta.json"));
    EXPECT_EQ(meta.at("version"), 2);
    EXPECT_EQ(meta.at("pageId"), page.toString());
    EXPECT_DOUBLE_EQ(meta.at("accessed").get<double>(), now.unixSeconds());
    EXPECT_EQ(fs::status(folderOf(page)).permissions() & fs::perms::all, fs::perms::owner_all);

    // A load that finds something refreshes the access time; one that finds nothing
    // writes nothing.
    now = now.addingSeconds(60);
    c.load(page);
    c.load(pageNumber(9));
    c.waitUntilIdle();
    EXPECT_DOUBLE_EQ(*accessed(page), now.unixSeconds());
    EXPECT_FALSE(fs::exists(folderOf(pageNumber(9))));
}

// Past the folder bound the folders accessed longest ago go, a folder without a
// readable meta first of all; past the byte bound as many as needed go.
TEST_F(PageStateCacheTest, EvictsTheLeastRecentlyAccessedPastEitherBound) {
    struct Case {
        const char* name;
        PageStateCache::Limits limits;
        int pages;
        std::size_t stateBytes;
        std::vector<int> gone;  // page numbers
    };
    const std::vector<Case> cases = {
        {"one past the folder bound", {4, 1'000'000'000}, 5, 10, {0}},
        {"three past the folder bound", {2, 1'000'000'000}, 5, 10, {0, 1, 2}},
        // Each 40 KB state takes 40 KB (or a little more) on disk: two fit in 100 KB.
        {"past the byte bound", {100, 100'000}, 4, 40'000, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cache.reset();
        fs::remove_all(dir / "cache");
        auto& pages = open(c.limits);
        test::LogCapture log;
        for (int n = 0; n < c.pages; ++n) {
            now = now.addingSeconds(1);
            pages.save(pageNumber(n), std::string(c.stateBytes, 'x'), nullptr);
            pages.waitUntilIdle();
        }
        for (int n = 0; n < c.pages; ++n) {
            const bool gone = std::find(c.gone.begin(), c.gone.end(), n) != c.gone.end();
            EXPECT_EQ(fs::exists(folderOf(pageNumber(n))), !gone) << "page " << n;
        }
    }

    // The oldest by access, not by creation; a folder with a broken meta goes first.
    cache.reset();
    fs::remove_all(dir / "cache");
    auto& pages = open({3, 1'000'000'000});
    for (int n = 0; n < 3; ++n) {
        now = now.addingSeconds(1);
        pages.save(pageNumber(n), std::string("x"), nullptr);
    }
    pages.waitUntilIdle();
    now = now.addingSeconds(1);
    pages.load(pageNumber(0));  // page 0 is now the most recent
    pages.waitUntilIdle();
    std::ofstream(folderOf(pageNumber(2)) / "meta.json") << "{broken";
    now = now.addingSeconds(1);
    pages.save(pageNumber(3), std::string("x"), nullptr);
    pages.waitUntilIdle();
    EXPECT_TRUE(fs::exists(folderOf(pageNumber(0))));
    EXPECT_TRUE(fs::exists(folderOf(pageNumber(1))));
    EXPECT_FALSE(fs::exists(folderOf(pageNumber(2)))) << "the broken meta counts as oldest";
    now = now.addingSeconds(1);
    pages.save(pageNumber(4), std::string("x"), nullptr);
    pages.waitUntilIdle();
    EXPECT_FALSE(fs::exists(folderOf(pageNumber(1)))) << "then the least recently accessed";
    EXPECT_TRUE(fs::exists(folderOf(pageNumber(0))));
}

TEST_F(PageStateCacheTest, RemoveAndReconcileDropEntriesOfPagesThatAreGone) {
    auto& c = open();
    for (int n = 0; n < 4; ++n) c.save(pageNumber(n), std::string("s"), image("p"));
    c.waitUntilIdle();
    fs::create_directories(dir / "cache" / "not-a-page");

    c.remove(pageNumber(0));
    c.waitUntilIdle();
    EXPECT_FALSE(fs::exists(folderOf(pageNumber(0))));
    const auto removed = c.load(pageNumber(0));
    EXPECT_FALSE(removed.snapshot || removed.interactionState) << "nothing stays in memory either";

    test::LogCapture log;
    c.reconcile({pageNumber(1)});
    c.waitUntilIdle();
    EXPECT_TRUE(fs::exists(folderOf(pageNumber(1))));
    EXPECT_FALSE(fs::exists(folderOf(pageNumber(2))));
    EXPECT_FALSE(fs::exists(folderOf(pageNumber(3))));
    EXPECT_TRUE(fs::exists(dir / "cache" / "not-a-page")) << "only UUID-named entries are the cache's";
}

// A page copied under a new id (a topic brought back) shows again as its original was
// left: the first source with a saved state or scroll position gives both, at once and
// after a restart; a copy removed meanwhile keeps nothing.
TEST_F(PageStateCacheTest, ACopyTakesTheStateOfTheFirstSourceThatHasOne) {
    auto& pages = open();
    const Uuid nothingSaved = pageNumber(1), original = pageNumber(2), copy = pageNumber(3), other = pageNumber(4);
    pages.save(original, std::string("original-state"), nullptr);
    pages.saveScrollPosition(original, {0, 1500});
    pages.save(other, std::string("other-state"), nullptr);

    pages.carry({nothingSaved, original, other}, copy);
    const auto atOnce = pages.load(copy);
    EXPECT_EQ(atOnce.interactionState, "original-state") << "asked for before the copy's files are written";
    EXPECT_EQ(atOnce.scroll, (PageStateCache::ScrollPosition{0, 1500}));
    pages.waitUntilIdle();
    EXPECT_EQ(fileText(folderOf(copy) / "state.bin"), "original-state");

    open();  // the next run
    const auto afterRestart = cache->load(copy);
    EXPECT_EQ(afterRestart.interactionState, "original-state");
    EXPECT_EQ(afterRestart.scroll, (PageStateCache::ScrollPosition{0, 1500}));
    EXPECT_EQ(cache->load(original).interactionState, "original-state") << "the original keeps its own";

    cache->carry({other}, copy);
    cache->remove(copy);
    cache->waitUntilIdle();
    EXPECT_FALSE(cache->load(copy).interactionState) << "a removed copy keeps nothing carried";
    EXPECT_FALSE(fs::exists(folderOf(copy)));
}

// The files of the cache are the user's alone, whatever the process's creation mask.
TEST_F(PageStateCacheTest, EveryFileIsTheUsersOnly) {
    const mode_t before = ::umask(022);
    auto& c = open();
    c.save(pageNumber(1), std::string("state"), image("p"));
    c.saveScrollPosition(pageNumber(1), {0, 40});
    c.carry({pageNumber(1)}, pageNumber(2));
    c.waitUntilIdle();
    ::umask(before);
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "cache")) {
        if (entry.is_directory()) {
            EXPECT_EQ(test::modeOf(entry.path()), 0700u) << entry.path();
            continue;
        }
        ++files;
        EXPECT_EQ(test::modeOf(entry.path()), 0600u) << entry.path();
    }
    EXPECT_EQ(files, 7);  // state, picture, scroll and meta; the copy's state, scroll and meta
}

// The entries an earlier version kept, whose state held the engine's bytes whole (what
// was typed into forms, the bodies of POSTs), are cleaned as the cache opens: their
// list and positions stay, a state that cannot be read goes; entries of this version
// are not touched.
TEST_F(PageStateCacheTest, EntriesAnEarlierVersionKeptLoseTheirFormValuesAsTheCacheOpens) {
    const std::string posted = test::engineState(
        false, {{"Signed in", test::engineFrame("https://bank.example/signed-in", "pw-typed-5521", {})}}, 2);
    ASSERT_NE(posted.find("pw-typed-5521"), std::string::npos);
    struct Earlier {
        const char* name;
        std::optional<std::string> meta;  // none: no meta.json
        std::string state;
        bool stateStays;
    };
    const Earlier earlier[] = {
        {"version 1", R"({"version":1,"accessed":1700000000,"pageId":"x"})", posted, true},
        {"no meta", std::nullopt, posted, true},
        {"a state that does not read", R"({"version":1,"accessed":1700000000})", "username=ada&password=pw", false},
    };
    for (std::size_t i = 0; i < std::size(earlier); ++i) {
        const auto folder = folderOf(pageNumber(int(i)));
        test::write(folder / "state.bin", earlier[i].state);
        test::write(folder / "snapshot.jpg", "JPEG");
        if (earlier[i].meta) test::write(folder / "meta.json", *earlier[i].meta);
    }
    {
        PageStateCache current(dir / "cache");
        current.save(pageNumber(9), std::string("this version's state"), nullptr);
        current.waitUntilIdle();
    }

    auto& c = open();
    c.waitUntilIdle();
    for (std::size_t i = 0; i < std::size(earlier); ++i) {
        SCOPED_TRACE(earlier[i].name);
        const auto folder = folderOf(pageNumber(int(i)));
        const auto state = fileText(folder / "state.bin");
        EXPECT_EQ(state.has_value(), earlier[i].stateStays);
        if (state) {
            EXPECT_EQ(state->find("pw-typed-5521"), std::string::npos);
            EXPECT_NE(state->find("https://bank.example/signed-in"), std::string::npos);
        }
        EXPECT_EQ(fileText(folder / "snapshot.jpg"), "JPEG");
        const auto meta = nlohmann::json::parse(*fileText(folder / "meta.json"));
        EXPECT_EQ(meta.at("version"), 2);
        if (earlier[i].meta) EXPECT_EQ(meta.at("accessed"), 1700000000);
    }
    EXPECT_EQ(c.load(pageNumber(9)).interactionState, "this version's state");
}
