// The log's bounds against a page that makes the program log its addresses over and
// over: each line and each address in it is cut, and a line written again and again
// is written once and counted.

#include "Platform/Log.h"
#include "Platform/LogRedaction.h"
#include "Platform/LogRepeatFolder.h"
#include "Platform/LogSourceBudget.h"

#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace ombrel::platform {
namespace {

/// What the log writes out while it lives, line by line.
class LogOutputCapture {
public:
    LogOutputCapture() {
        setLogOutputForTesting([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~LogOutputCapture() { setLogOutputForTesting({}); }
    LogOutputCapture(const LogOutputCapture&) = delete;
    LogOutputCapture& operator=(const LogOutputCapture&) = delete;
    std::size_t bytes() const {
        std::size_t n = 0;
        for (const auto& line : lines) n += line.size() + 1;
        return n;
    }
    std::vector<std::string> lines;
};

bool splitsNoCharacter(const std::string& text) {
    // Every lead byte is followed by as many continuation bytes as it announces.
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

TEST(LogBounds, ALongLineIsCutOnACharacterBoundaryAndMarked) {
    struct Case {
        std::string line;
        bool cut;
    };
    const std::string euro = "€";  // three bytes
    const Case cases[] = {
        {std::string(kMaxLogLineBytes, 'a'), false},
        {std::string(kMaxLogLineBytes + 1, 'a'), true},
        {std::string(60 * 1024, 'b'), true},
        {[&] { std::string s; while (s.size() < 5000) s += euro; return s; }(), true},
        {"x" + [&] { std::string s; while (s.size() < 5000) s += euro; return s; }(), true},
        {"short line", false},
    };
    for (const auto& c : cases) {
        const auto bounded = LogRedaction::boundedLine(c.line, kMaxLogLineBytes);
        EXPECT_LE(bounded.size(), kMaxLogLineBytes) << c.line.size();
        EXPECT_TRUE(splitsNoCharacter(bounded)) << c.line.size();
        if (c.cut) {
            EXPECT_NE(bounded.find("… (cut from " + std::to_string(c.line.size()) + " bytes)"), std::string::npos);
            EXPECT_GT(bounded.size(), kMaxLogLineBytes - 40) << "the cut keeps most of the line";
            EXPECT_EQ(c.line.compare(0, bounded.find("… (cut"), bounded, 0, bounded.find("… (cut")), 0);
        } else {
            EXPECT_EQ(bounded, c.line);
        }
    }
}

TEST(LogBounds, EveryAddressInADefaultLineKeepsAtMostTwoHundredBytesOfPath) {
    test::LogCapture capture;
    const std::string longPath = "/" + std::string(60 * 1024, 'p');
    logLine("🧭 Navigated to http://alice:PW@host.test:8080" + longPath + "?q=SECRET#f then https://two.test" +
            longPath + " done");
    logLine("short http://host.test/ok stays");
    logDetailLine("detail " + std::string(1024 * 1024, 'd'));
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    const std::string kept = "/" + std::string(LogRedaction::kMaxPathBytes - 1, 'p') + "…";
    EXPECT_EQ(lines[0], "🧭 Navigated to http://host.test:8080" + kept + "?…#… then https://two.test" + kept + " done");
    EXPECT_EQ(lines[1], "short http://host.test/ok stays");
    EXPECT_LE(lines[2].size(), kMaxDetailLogLineBytes) << "the detailed log is bounded too";
    EXPECT_GT(lines[2].size(), kMaxLogLineBytes) << "and keeps more";

    // A line of a thousand addresses is cut as a whole.
    std::string many;
    for (int i = 0; i < 1000; ++i) many += "https://h" + std::to_string(i) + ".test" + longPath.substr(0, 300) + " ";
    capture.clear();
    logLine(many);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_LE(capture.lines()[0].size(), kMaxLogLineBytes);
    EXPECT_NE(capture.lines()[0].find("… (cut from "), std::string::npos);
}

TEST(LogBounds, ALineWrittenAgainAndAgainIsWrittenOnceAndCounted) {
    LogOutputCapture out;
    for (int i = 0; i < 300; ++i) logLine("🧭 Navigated to https://host.test/" + std::string(60 * 1024, 'x'));
    logLine("another line");
    logLine("another line");
    logLine("last line");
    flushLog();
    const std::string navigated = "🧭 Navigated to https://host.test/" + std::string(LogRedaction::kMaxPathBytes - 1, 'x') + "…";
    const std::vector<std::string> expected = {navigated, "… repeated 299 times", "another line",
                                               "… repeated 1 time", "last line"};
    EXPECT_EQ(out.lines, expected);
    EXPECT_LT(out.bytes(), 400u);
}

TEST(LogBounds, ARunOfRepeatsIsCountedAtItsBoundsWithoutATimer) {
    std::vector<std::string> out;
    LogRepeatFolder folder([&](std::string_view line) { out.emplace_back(line); });
    const auto start = LogRepeatFolder::Clock::time_point{} + std::chrono::hours(1);
    // By count: a run of repeats is written every kMaxFoldedRepeats lines.
    for (std::size_t i = 0; i < 2 * LogRepeatFolder::kMaxFoldedRepeats + 1; ++i) folder.write("same", start);
    const std::string atBound = "… repeated " + std::to_string(LogRepeatFolder::kMaxFoldedRepeats) + " times";
    EXPECT_EQ(out, (std::vector<std::string>{"same", atBound, atBound}));

    // By time: a line repeated slowly is counted once the span has passed, as the next
    // repeat comes.
    out.clear();
    folder.flush();
    folder.write("slow", start);
    folder.write("slow", start + std::chrono::seconds(1));
    folder.write("slow", start + LogRepeatFolder::kMaxFoldedSpan);
    EXPECT_EQ(out, (std::vector<std::string>{"slow", "… repeated 2 times"}));
    folder.write("slow", start + LogRepeatFolder::kMaxFoldedSpan + std::chrono::seconds(1));
    folder.flush();
    EXPECT_EQ(out, (std::vector<std::string>{"slow", "… repeated 2 times", "… repeated 1 time"}));

    // After a flush the same line is written again.
    folder.write("slow", start);
    EXPECT_EQ(out.back(), "slow");
    folder.flush();
    EXPECT_EQ(out.back(), "slow") << "nothing to count";
}

TEST(LogBounds, TestSinksStillSeeEveryLine) {
    test::LogCapture capture;
    for (int i = 0; i < 3; ++i) logLine("counted line");
    EXPECT_EQ(capture.count("counted line"), 3u);
}

}  // namespace
}  // namespace ombrel::platform

namespace ombrel::platform {
namespace {

// A site whose page loops over short navigations: its lines are written up to the
// minute's bound and the rest counted once, in the next minute or at the end; another
// site's lines and lines that name no address are not held back.
TEST(LogBounds, OneSitesLinesAreBoundedPerMinuteAndTheRestCountedOnce) {
    std::vector<std::string> out;
    LogSourceBudget budget([&out](std::string_view line) { out.emplace_back(line); });
    const auto start = LogSourceBudget::Clock::now();
    const auto at = [&](double seconds) {
        return start + std::chrono::duration_cast<LogSourceBudget::Clock::duration>(std::chrono::duration<double>(seconds));
    };
    const auto count = [&](const std::string& text) {
        return std::count_if(out.begin(), out.end(), [&](const auto& l) { return l.find(text) != std::string::npos; });
    };
    // Twenty navigations a second for a minute and a half, two lines each.
    for (int n = 0; n < 1800; ++n) {
        const double t = n * 0.05;
        budget.write("🚀 Navigation started: http://127.0.0.1:8080/nav/" + std::to_string(n), at(t));
        budget.write("🌐 Navigation finished: HTTP://127.0.0.1:8080/nav/" + std::to_string(n) + "/a", at(t));
        if (n % 100 == 0) budget.write("🌐 Navigation finished: https://other.test/page", at(t));
        if (n % 100 == 0) budget.write("📦 NavHistory: setCurrentEntryId(1, map=1)", at(t));
    }
    const std::size_t kMax = LogSourceBudget::kMaxLinesPerWindow;
    EXPECT_EQ(count("127.0.0.1:8080/nav/"), 2 * static_cast<long>(kMax)) << "a minute's worth in each minute";
    EXPECT_EQ(count("🔇 " + std::to_string(2400 - kMax) + " more log lines about http://127.0.0.1:8080 were left out"), 1);
    EXPECT_EQ(count("https://other.test/page"), 18);
    EXPECT_EQ(count("setCurrentEntryId"), 18);
    budget.flush();
    EXPECT_EQ(count("🔇 " + std::to_string(1200 - kMax) + " more log lines about http://127.0.0.1:8080"), 1)
        << "the last minute's count is written at the end";
    budget.flush();
    EXPECT_EQ(count("🔇"), 2) << "each count once";
    EXPECT_EQ(LogSourceBudget::sourceOf("no address here"), "");
    EXPECT_EQ(LogSourceBudget::sourceOf("see (ombrel-doc://summary/1) and http://x.test"), "ombrel-doc://summary");
}

// Through the default log: a looping site's lines reach the output within the bound.
TEST(LogBounds, TheDefaultLogBoundsASitesLinesOverTime) {
    LogOutputCapture output;
    for (int n = 0; n < 1000; ++n) logLine("🚀 Navigation started: http://loop.test/nav/" + std::to_string(n));
    flushLog();
    EXPECT_EQ(output.lines.size(), LogSourceBudget::kMaxLinesPerWindow + 1);
    EXPECT_NE(output.lines.back().find("880 more log lines about http://loop.test"), std::string::npos)
        << output.lines.back();
}

}  // namespace
}  // namespace ombrel::platform
