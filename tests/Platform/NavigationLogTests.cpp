#include "Platform/NavigationLog.h"
#include "Platform/DefaultsStore.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ombrel;

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::DefaultsStore::setStandardForTesting(&defaults);
        Log::resetForTesting();
    }
    void TearDown() override {
        platform::DefaultsStore::setStandardForTesting(nullptr);
        Log::resetForTesting();
    }
    test::TempDir dir;
    platform::DefaultsStore defaults{dir / "defaults.json"};
};

}  // namespace

TEST_F(LogTest, ThresholdsComeFromTheDefaultsAndFallBackToInfo) {
    defaults.set("ombrel.log.page", 4);
    defaults.set("ombrel.log.nav", 0);
    defaults.set("ombrel.log.probe", 5);
    defaults.set("ombrel.log.spa", -1);
    defaults.set("ombrel.log.history", "4");
    defaults.set("ombrel.log.webview", 2.5);
    struct Case {
        LogCategory category;
        LogLevel level;
        bool written;
    };
    const Case cases[] = {
        {LogCategory::page, LogLevel::trace, true},     {LogCategory::nav, LogLevel::error, true},
        {LogCategory::nav, LogLevel::warn, false},      {LogCategory::probe, LogLevel::info, true},
        {LogCategory::probe, LogLevel::debug, false},   {LogCategory::spa, LogLevel::debug, false},
        {LogCategory::history, LogLevel::debug, false}, {LogCategory::webview, LogLevel::debug, false},
        {LogCategory::restore, LogLevel::warn, true},   {LogCategory::download, LogLevel::trace, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Log::enabled(c.level, c.category), c.written)
            << logCategoryRaw(c.category) << " " << logLevelLetter(c.level);
}

TEST_F(LogTest, ThresholdsAreReadOncePerRun) {
    EXPECT_FALSE(Log::enabled(LogLevel::debug, LogCategory::page));
    defaults.set("ombrel.log.page", 3);
    EXPECT_FALSE(Log::enabled(LogLevel::debug, LogCategory::page));
}

TEST_F(LogTest, LinesCarryEmojiCategoryAndLetter) {
    test::LogCapture capture;
    Log::emit(LogLevel::warn, LogCategory::webview, "crashed");
    Log::emit(LogLevel::info, LogCategory::probe, "settled");
    int composed = 0;
    auto expensive = [&] {
        ++composed;
        return std::string("never");
    };
    OMBREL_LOG(LogLevel::trace, LogCategory::nav, expensive());
    EXPECT_EQ(composed, 0);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "\xF0\x9F\x96\xA5\xEF\xB8\x8F[webview:W] crashed");
    EXPECT_EQ(lines[1], "\U0001F52C[probe:I] settled");
}

TEST(LogNames, RawValuesRoundTripAndUnknownsAreRefused) {
    for (auto category : kAllLogCategories) EXPECT_EQ(logCategoryFromRaw(logCategoryRaw(category)), category);
    EXPECT_FALSE(logCategoryFromRaw("network"));
    EXPECT_FALSE(logLevelFromRaw(5));
    EXPECT_EQ(logLevelFromRaw(3), LogLevel::debug);
}
