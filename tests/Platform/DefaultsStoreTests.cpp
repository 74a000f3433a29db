#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Observable.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <vector>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

using ombrel::platform::DefaultsStore;
using ombrel::test::LogCapture;
using ombrel::test::TempDir;
namespace fs = std::filesystem;

TEST(DefaultsStore, PersistsTypedValuesAcrossInstances) {
    TempDir dir;
    const auto file = dir / "config/defaults.json";
    {
        DefaultsStore store(file);
        store.set("settings.mindmap.layoutType", "radial");
        store.set("settings.maxOpenTopics", 12);
        store.set("settings.chat.visible", true);
        store.set("state.splitRatio", 0.4);
        store.set("gone", 1);
        store.remove("gone");
    }
    DefaultsStore again(file);
    EXPECT_EQ(again.stringValue("settings.mindmap.layoutType"), "radial");
    EXPECT_EQ(again.integerValue("settings.maxOpenTopics"), 12);
    EXPECT_TRUE(again.boolValue("settings.chat.visible"));
    EXPECT_DOUBLE_EQ(again.doubleValue("state.splitRatio"), 0.4);
    EXPECT_FALSE(again.contains("gone"));
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DefaultsStore, MissingOrMistypedKeysReadAsPlatformDefaults) {
    TempDir dir;
    DefaultsStore store(dir / "d.json");
    store.set("text", "hello");
    EXPECT_FALSE(store.boolValue("missing"));
    EXPECT_EQ(store.integerValue("missing"), 0);
    EXPECT_EQ(store.integerValue("text"), 0);
    EXPECT_FALSE(store.stringValue("missing"));
}

TEST(DefaultsStore, CorruptFileIsMovedAsideNotOverwritten) {
    TempDir dir;
    const auto file = dir / "defaults.json";
    { std::ofstream(file) << "{ this is not json"; }
    LogCapture log;
    DefaultsStore store(file);
    EXPECT_FALSE(store.contains("anything"));
    EXPECT_TRUE(log.contains("could not be read"));
    bool foundAside = false;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        if (entry.path().filename().string().rfind("defaults.json.corrupt-", 0) == 0) {
            foundAside = true;
            std::ifstream in(entry.path());
            std::string contents((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(contents, "{ this is not json");
        }
    }
    EXPECT_TRUE(foundAside);
    store.set("fresh", 1);
    store.flush();
    EXPECT_EQ(DefaultsStore(file).integerValue("fresh"), 1);
}

TEST(Observable, EmitsOnEveryAssignmentAndOnlyOnChangeWhenAsked) {
    ombrel::platform::Observable<int> value(1);
    std::vector<int> seen;
    value.changed().connect([&](const int& v) { seen.push_back(v); });
    value = 2;
    value = 2;
    EXPECT_FALSE(value.setIfChanged(2));
    EXPECT_TRUE(value.setIfChanged(3));
    EXPECT_EQ(seen, (std::vector<int>{2, 2, 3}));
}

namespace {

bool hasAsideCopy(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("defaults.json.corrupt-", 0) == 0) return true;
    return false;
}

}  // namespace

// A settings file past the size or nesting bounds is treated like a corrupt one:
// moved aside with a warning, the store starting empty, never parsed whole.
TEST(DefaultsStore, OversizedOrTooDeepFilesAreMovedAside) {
    struct Case {
        const char* name;
        std::string contents;
        bool movedAside;
    };
    const std::string deep = "{\"k\":" + std::string(65, '[') + std::string(65, ']') + "}";
    const std::string shallow = "{\"k\":" + std::string(63, '[') + std::string(63, ']') + "}";
    const std::string bracketsInText = "{\"k\":\"" + std::string(200, '[') + "\"}";
    std::string huge = "{\"k\":\"";
    huge.append(17u * 1024 * 1024, 'x');
    huge += "\"}";
    const Case cases[] = {
        {"too deep", deep, true},
        {"deep but within bounds", shallow, false},
        {"brackets inside a string do not nest", bracketsInText, false},
        {"past the size bound", huge, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir / "defaults.json";
        { std::ofstream(file, std::ios::binary) << c.contents; }
        LogCapture log;
        DefaultsStore store(file);
        EXPECT_EQ(hasAsideCopy(dir.path()), c.movedAside);
        EXPECT_EQ(store.contains("k"), !c.movedAside);
        EXPECT_EQ(log.contains("could not be read"), c.movedAside);
    }
}

// Out-of-range numbers read as integers clamp to the 64-bit range instead of an
// undefined conversion.
TEST(DefaultsStore, IntegerReadsOfOutOfRangeNumbersClamp) {
    struct Case {
        const char* text;
        long long expected;
    };
    const Case cases[] = {
        {"1e300", std::numeric_limits<long long>::max()},
        {"-1e300", std::numeric_limits<long long>::min()},
        {"18446744073709551615", std::numeric_limits<long long>::max()},
        {"9.3e18", std::numeric_limits<long long>::max()},
        {"-9.3e18", std::numeric_limits<long long>::min()},
        {"42.9", 42},
        {"-7.5", -7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        const auto file = dir / "defaults.json";
        { std::ofstream(file) << "{\"n\": " << c.text << "}"; }
        DefaultsStore store(file);
        EXPECT_EQ(store.integerValue("n"), c.expected);
    }
}

// Setting a key to the value it holds writes nothing (the file is replaced by every
// write, so its inode tells); any other value, or the same one as another type, is
// written and read back.
TEST(DefaultsStore, SettingTheValueAKeyHoldsWritesNothing) {
    struct Case {
        const char* name;
        nlohmann::json held;
        nlohmann::json given;
        bool written;
    };
    const Case cases[] = {
        {"same flag", true, true, false},
        {"same text", "radial", "radial", false},
        {"same number", 12, 12, false},
        {"same object", nlohmann::json{{"a", 1}}, nlohmann::json{{"a", 1}}, false},
        {"other flag", true, false, true},
        {"other text", "radial", "tree", true},
        {"flag given as a number", true, 1, true},
        {"number given as text", 12, "12", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir / "defaults.json";
        DefaultsStore store(file);
        store.set("key", c.held);
        store.flush();
        struct stat before{};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        store.set("key", c.given);
        store.flush();
        struct stat after{};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(before.st_ino != after.st_ino, c.written);
        EXPECT_EQ(DefaultsStore(file).value("key"), c.given);
    }
}

// A write cut short by a kill leaves its temporary file; the next start removes it
// and leaves every other file alone.
TEST(DefaultsStore, StaleTemporaryWritesAreRemovedAtStart) {
    TempDir dir;
    const auto file = dir / "defaults.json";
    { std::ofstream(file) << "{\"kept\": 1}"; }
    const auto stale = dir / ".defaults.json.0123456789ab.tmp";
    { std::ofstream(stale) << "{\"half"; }
    const auto other = dir / ".other.json.0123456789ab.tmp";
    { std::ofstream(other) << "x"; }
    DefaultsStore store(file);
    EXPECT_EQ(store.integerValue("kept"), 1);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(other));
}

// A change is the store's at once, and the caller does not wait for the synced write:
// here the write is held, and the changes still read back and return. Changes made
// while a write is held go to the file together, and the store's end writes the last.
TEST(DefaultsStore, ChangesReturnWhileTheirWriteIsHeldAndAreWrittenTogether) {
    TempDir dir;
    const auto file = dir / "defaults.json";
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::mutex textsMutex;
    std::vector<nlohmann::json> texts;
    {
        DefaultsStore store(file, [&](const fs::path&, std::string_view text) {
            released.wait();
            std::lock_guard lock(textsMutex);
            texts.push_back(nlohmann::json::parse(text));
        });
        store.set("first", 1);
        store.set("second", 2);
        store.set("third", 3);
        store.remove("first");
        EXPECT_FALSE(store.contains("first"));
        EXPECT_EQ(store.integerValue("third"), 3);
        release.set_value();
        store.flush();
        {
            std::lock_guard lock(textsMutex);
            ASSERT_FALSE(texts.empty());
            EXPECT_LE(texts.size(), 2u);  // the one held, then all that came while it was
            EXPECT_EQ(texts.back(), (nlohmann::json{{"second", 2}, {"third", 3}}));
        }
        store.set("fourth", 4);
    }
    std::lock_guard lock(textsMutex);
    EXPECT_EQ(texts.back(), (nlohmann::json{{"second", 2}, {"third", 3}, {"fourth", 4}}));
}

// A write that fails is told in the log, and the store goes on writing later changes.
TEST(DefaultsStore, AFailedWriteIsLoggedAndTheNextChangeIsWrittenAgain) {
    TempDir dir;
    const auto file = dir / "defaults.json";
    int attempts = 0;
    LogCapture log;
    {
        DefaultsStore store(file, [&](const fs::path& path, std::string_view text) {
            if (++attempts == 1) throw std::runtime_error("disk full");
            ombrel::platform::writeFileAtomically(path, text);
        });
        store.set("a", 1);
        store.flush();
        EXPECT_TRUE(log.contains("Could not save settings: disk full"));
        EXPECT_FALSE(fs::exists(file));
        store.set("b", 2);
    }
    EXPECT_EQ(DefaultsStore(file).integerValue("a"), 1);
    EXPECT_EQ(DefaultsStore(file).integerValue("b"), 2);
}
