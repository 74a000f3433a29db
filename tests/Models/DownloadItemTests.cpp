/*
 * Checks how a download record derives its progress from its state, byte counts and rate, and that
 * it survives a trip through JSON.
 */
#include "Models/DownloadItem.h"

#include "Support/DownloadDoubles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ombrel;
using State = DownloadItem::State;

// A finished item reads 1.0 even when its total is 0, while an unfinished one with total 0 reads
// 0.0 instead of dividing by it. Received bytes past the total are capped, so 150 of 100 gives
// 1.0. Time left needs a running download, a known total, a rate above zero and bytes still to
// come: (1000 - 250) / 50 = 15 seconds.
TEST(DownloadItem, FractionAndTimeLeftFollowStateTotalsAndRate) {
    struct Case {
        State state;
        std::int64_t total, received;
        double rate;
        double fraction;
        std::optional<double> left;
    };
    const Case cases[] = {
        {State::finished, 0, 10, 100, 1.0, std::nullopt},
        {State::downloading, 0, 10, 100, 0.0, std::nullopt},
        {State::downloading, 100, 150, 100, 1.0, std::nullopt},
        {State::downloading, 1000, 250, 0, 0.25, std::nullopt},
        {State::downloading, 1000, 250, 50, 0.25, 15.0},
        {State::downloading, 1000, 1000, 50, 1.0, std::nullopt},
        {State::failed, 1000, 250, 50, 0.25, std::nullopt},
        {State::cancelled, 1000, 250, 50, 0.25, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto item = test::downloadItem(c.state, c.total, c.received, c.rate);
        EXPECT_DOUBLE_EQ(item.fractionCompleted(), c.fraction) << c.total << "/" << c.received;
        EXPECT_EQ(item.estimatedSecondsRemaining(), c.left) << c.total << "/" << c.received;
    }
}

TEST(DownloadItem, StatesReadOnlyTheirOwnTextsAndRecordsRoundTripThroughJson) {
    for (const auto state : {State::downloading, State::finished, State::failed, State::cancelled})
        EXPECT_EQ(DownloadItem::stateFromText(DownloadItem::stateText(state)), state);
    // Unrecognised text gives an empty result here, whereas fromJson throws for it below.
    EXPECT_FALSE(DownloadItem::stateFromText("Finished"));
    EXPECT_FALSE(DownloadItem::stateFromText(""));

    DownloadItem item;
    item.id = Uuid::random();
    item.filename = "report.pdf";
    item.destination = "/tmp/report.pdf";
    item.sourceURL = Url::parse("https://example.com/report.pdf");
    item.totalBytes = 10;
    item.receivedBytes = 4;
    item.state = State::failed;
    item.startedAt = Date::fromUnixSeconds(1'700'000'000);
    item.finishedAt = Date::fromUnixSeconds(1'700'000'005);
    item.errorMessage = "Interrupted";
    EXPECT_EQ(DownloadItem::fromJson(item.toJson()), item);
    // Only the state differs from a record that has just been read back without trouble, so the
    // exception can come from nothing else.
    auto broken = item.toJson();
    broken["state"] = "paused";
    EXPECT_THROW(DownloadItem::fromJson(broken), nlohmann::json::exception);
}
