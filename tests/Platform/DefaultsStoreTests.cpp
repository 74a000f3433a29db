#include "Platform/DefaultsStore.h"
#include "Platform/Observable.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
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
