#include "Platform/PageTitle.h"

#include "Platform/UnicodeText.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::platform;

TEST(PageTitle, ATitleIsOneLineOfBoundedLength) {
    const std::string accented = "e\xCC\x81";  // one character of three bytes
    std::string manyAccents;
    for (int i = 0; i < 400; ++i) manyAccents += accented;
    const struct {
        const char* name;
        std::string title;
        std::string bounded;
    } cases[] = {
        {"as given", "Beta One", "Beta One"},
        {"line breaks and tabs", " Beta\r\n\tOne \n", "Beta One"},
        {"separators and controls", "Beta\xE2\x80\xA8One\x07Two\xC2\x85Three", "Beta One Two Three"},
        {"direction overrides", "Beta\xE2\x80\xAEOne\xE2\x81\xA6", "Beta One"},
        {"long", std::string(3000, 'x'), std::string(300, 'x')},
        {"led by blanks", std::string(400, '\n') + "Beta", "Beta"},
        {"cut between characters", manyAccents, manyAccents.substr(0, 300 * accented.size())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bounded = PageTitle::bounded(c.title);
        EXPECT_EQ(bounded, c.bounded);
        EXPECT_LE(bounded.size(), PageTitle::kMaxBytes);
    }
}

TEST(PageTitle, ADescriptionKeepsItsLinesWithinItsOwnBound) {
    EXPECT_EQ(PageDescription::bounded("  First line.\nSecond line.\n "), "First line.\nSecond line.");
    std::string long_;
    while (unicode::characterCount(long_) < 5000) long_ += "Crème brûlée. ";
    const auto bounded = PageDescription::bounded(long_);
    EXPECT_EQ(unicode::characterCount(bounded), PageDescription::kMaxCharacters);
    EXPECT_TRUE(unicode::isValidUtf8(bounded));
    EXPECT_TRUE(long_.starts_with(bounded));
}
