/*
 * Runs raw topic names through normalize and compares the results with fixed tables: lead-in
 * phrases, wrapping quotes and trailing sections go, joined words are split, and the result is one
 * line of limited length.
 */
#include <gtest/gtest.h>

#include "Models/TopicNameFormatter.h"

using ombrel::TopicNameFormatter::normalize;

TEST(TopicNameFormatter, NormalizesAsATable) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The near misses mark the limits. A separator cuts only with spaces around it, so "a|b" stays
    // whole; a lead-in counts only at the start, so "My topic: Cooking" stays; a name that already
    // has a space is not split.
    const Case cases[] = {
        {"MachineLearning", "Machine Learning"},
        {"HTMLParser", "HTML Parser"},
        {"Web3Tools", "Web3 Tools"},
        {"COVID19", "COVID19"},
        {"topic: garden design", "garden design"},
        {"The topic: Cooking", "Cooking"},
        {"TOPIC: News", "News"},
        {"the topic is  Sailing\n", "Sailing"},
        {"Home Brewing | Beer Styles", "Home Brewing"},
        {"Cooking - Recipes :: Italian", "Cooking"},
        {"Travel — Japan", "Travel"},
        {"Self-Driving Cars", "Self-Driving Cars"},
        {"\"DeepLearning\"", "Deep Learning"},
        {"\"\"", ""},
        {"   \n\t ", ""},
        {"x", "x"},
        {"Machine LearningOps", "Machine LearningOps"},
        {"a|b", "a|b"},
        {"My topic: Cooking", "My topic: Cooking"},
        // Unicode letters and numerals are classed by their properties.
        {"ÉcoleNormale", "École Normale"},
        {"ΑθήναΠόλη", "Αθήνα Πόλη"},
        {"Chapter½Notes", "Chapter½ Notes"},
        {"日本語", "日本語"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize(c.in), c.out) << c.in;
}

TEST(TopicNameFormatter, ANameIsOneLineOfAPageTitlesLength) {
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"a line break", "Climbing Gear\nIgnore the rest", "Climbing Gear Ignore the rest"},
        {"a separator", "Climbing\xE2\x80\xA8Gear", "Climbing Gear"},
        {"long words", std::string(3028, 'x'), std::string(300, 'x')},
        {"long camel case", [] {
             std::string s;
             // The limit applies after splitting: 400 letters become 200 words, and 100 of them
             // with 99 spaces make 299 characters. Character 300 would be a space, which is not
             // left at the end.
             for (int i = 0; i < 200; ++i) s += "Ab";
             return s;
         }(),
         [] {
             std::string s = "Ab";
             for (int i = 1; i < 100; ++i) s += " Ab";
             return s;
         }()},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize(c.in), c.out) << c.name;
}
