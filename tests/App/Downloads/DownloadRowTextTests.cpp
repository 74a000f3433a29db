/*
 * Checks the texts of a download's row: durations, sizes, the detail line built from them, and the
 * button's tooltip. Each is a table of inputs against the exact string expected. The cases sit
 * mostly at the edges, where rounding moves a value into the next unit or a part of the line drops
 * out.
 */
#include "App/Downloads/DownloadRowText.h"

#include "Support/DownloadDoubles.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::download_row;
using State = DownloadItem::State;

TEST(DownloadRowText, DurationsRoundToWholeSecondsAndDropSecondsPastAnHour) {
    // Rounding comes before the split into units: 59.5 becomes 60 seconds and reads "1m 0s", and
    // 3599.6 becomes 3600 and reads "1h 0m". Zero and negative times read "1s".
    const std::pair<double, const char*> cases[] = {
        {0.0, "1s"},     {0.3, "1s"},        {59.4, "59s"},     {59.5, "1m 0s"},  {125, "2m 5s"},
        {3599.4, "59m 59s"}, {3599.6, "1h 0m"}, {7322, "2h 2m"}, {-5, "1s"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(formatDuration(seconds), text) << seconds;
}

TEST(DownloadRowText, SizesReadLikeTheFileManagers) {
    // Units step by 1000, not 1024. 999'600 would round to 1000 KB, so it reads "1.0 MB" instead.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 bytes"}, {1, "1 byte"}, {999, "999 bytes"}, {1000, "1 KB"}, {12'400, "12 KB"},
        {3'400'000, "3.4 MB"}, {1'250'000'000, "1.25 GB"}, {999'600, "1.0 MB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(formatBytes(bytes), text) << bytes;
}

TEST(DownloadRowText, DetailLineSaysTheOutcomeOrTheProgressRateAndTimeLeft) {
    struct Case {
        State state;
        std::int64_t total, received;
        double rate;
        std::optional<std::string> error;
        std::string line;
    };
    // A finished row shows its total, and falls back to the bytes received when the total is 0. In
    // the last case 6'000'000 bytes remain at 1'000'000 a second, hence "6s left".
    const Case cases[] = {
        {State::cancelled, 1000, 500, 0, std::nullopt, "Cancelled"},
        {State::failed, 1000, 500, 0, std::string("Interrupted"), "Interrupted"},
        {State::failed, 1000, 500, 0, std::nullopt, "Failed"},
        {State::finished, 5'000'000, 1'000'000, 0, std::nullopt, "5.0 MB"},
        {State::finished, 0, 2'000, 0, std::nullopt, "2 KB"},
        {State::downloading, 0, 2'000, 0, std::nullopt, "2 KB"},
        // No size: the rate shows, never a time left.
        {State::downloading, 0, 2'000, 1'500, std::nullopt, "2 KB \u2014 2 KB/s"},
        // A rate under 1 byte a second shows nothing more.
        {State::downloading, 10'000, 2'000, 0.5, std::nullopt, "2 KB of 10 KB"},
        {State::downloading, 10'000'000, 4'000'000, 1'000'000, std::nullopt,
         "4.0 MB of 10.0 MB \u2014 1.0 MB/s \u2014 6s left"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detailLine(test::downloadItem(c.state, c.total, c.received, c.rate, c.error)), c.line);
    }
    EXPECT_EQ(buttonTooltip(0), "Downloads");
    EXPECT_EQ(buttonTooltip(2), "2 downloading\u2026");
}
