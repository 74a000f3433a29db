#include "App/Settings/SettingsRowText.h"
#include "App/Settings/ModelFallbackNotice.h"

#include <gtest/gtest.h>

using namespace ombrel;

// Only a whole leading home folder becomes "~": a folder whose name merely starts
// with the home folder's name keeps its full path.
TEST(SettingsRowText, TheHomeFolderIsShortenedOnlyAsAWholeLeadingFolder) {
    struct Case {
        const char* folder;
        const char* home;
        const char* shown;
    };
    const Case cases[] = {
        {"/home/al/Downloads", "/home/al", "~/Downloads"},
        {"/home/al", "/home/al", "~"},
        {"/home/al/", "/home/al/", "~"},
        {"/home/alice/Downloads", "/home/al", "/home/alice/Downloads"},
        {"/home/alice", "/home/al", "/home/alice"},
        {"/srv/home/al/Downloads", "/home/al", "/srv/home/al/Downloads"},
        {"/home/al/x/home/al", "/home/al", "~/x/home/al"},
        {"/tmp/Downloads", "", "/tmp/Downloads"},
        {"/Downloads", "/", "/Downloads"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settings_text::displayedPath(c.folder, c.home), c.shown) << c.folder << " under " << c.home;
}

// A key never shows whole: short keys as one star per character, longer ones as their
// ends around "..."; characters are what the user sees, never split.
TEST(SettingsRowText, AKeyIsMaskedByItsCharacters) {
    EXPECT_EQ(settings_text::maskedKey(""), "");
    EXPECT_EQ(settings_text::maskedKey("abcdefghijklmno"), std::string(15, '*'));
    EXPECT_EQ(settings_text::maskedKey("sk-ant-0123456789"), "sk-ant-...6789");
    EXPECT_EQ(settings_text::maskedKey("abcdefghijklmnop"), "abcdefg...mnop");
    EXPECT_EQ(settings_text::maskedKey("ééééééééééééééé"), std::string(15, '*')) << "15 characters, 30 bytes";
    EXPECT_EQ(settings_text::maskedKey("éééééééxxxxxyyyy"), "ééééééé...yyyy");
    EXPECT_EQ(settings_text::neverSaveSummary(0), "No sites excluded from save prompts");
    EXPECT_EQ(settings_text::neverSaveSummary(1), "1 site excluded from save prompts");
    EXPECT_EQ(settings_text::neverSaveSummary(3), "3 sites excluded from save prompts");
    EXPECT_EQ(settings_text::trimmedKey(" \n sk ant \t\r\n"), "sk ant");
}

// The banner shows a notice until that very text is dismissed; another text shows again.
TEST(ModelFallbackNotice, ANoticeShowsUntilItsOwnTextIsDismissed) {
    const std::string notice = "'model-a' is unavailable — temporarily using 'model-b'.";
    EXPECT_EQ(activeModelFallbackNotice(std::nullopt, ""), std::nullopt);
    EXPECT_EQ(activeModelFallbackNotice(notice, ""), notice) << "nothing dismissed hides nothing";
    EXPECT_EQ(activeModelFallbackNotice(notice, notice), std::nullopt);
    EXPECT_EQ(activeModelFallbackNotice(notice + " Update.", notice), notice + " Update.");
}
