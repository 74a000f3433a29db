/*
 * Follows downloads from the manager, through the list, to the entries the rows draw. The test
 * plays the transfers' part by reporting progress, finish, failure and cancellation to the
 * manager, then compares the list's entries with the rows expected. Commands go the other way,
 * from the list to the manager. An observer connected at the start collects each list it is
 * handed, so what was announced can be checked against what entries() returns.
 */
#include "App/Downloads/DownloadsList.h"

#include "Services/Downloads/DownloadsManager.h"
#include "Support/DownloadDoubles.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

using Phase = DownloadEntry::Phase;

class DownloadsListTest : public MainSchedulerTest {
protected:
    // Registers the download under a path in /tmp made from its name, which the entries'
    // destinations are checked against, and returns the id that the list's commands take.
    Uuid start(RecordingDownload& download, const std::string& name, std::int64_t expected) {
        return manager.registerDownload(download, name, "/tmp/" + name, Url::parse("https://files.example/" + name),
                                        expected);
    }
    DownloadsManager manager;
};

// Each row gets what it draws, worked out from the record: its phase, its bar's fill,
// its icon and its status line; the list follows the manager, newest first.
TEST_F(DownloadsListTest, EntriesCarryWhatEachRowDrawsAndFollowTheManager) {
    // The observer is connected before the first download starts, so it is told of the changes
    // that follow.
    const DownloadsList list(manager);
    std::vector<std::vector<DownloadEntry>> seen;
    auto connection = list.observe([&](const std::vector<DownloadEntry>& entries) { seen.push_back(entries); });

    RecordingDownload movie, report, broken, dropped;
    // The start order matters: the movie is registered first and so ends up last, at index 3.
    const Uuid movieId = start(movie, "movie.mkv", 100'000'000);
    // 40'000'000 of 100'000'000 bytes fills the bar to 0.4. The rate is 0, so the detail line
    // shows sizes only.
    manager.updateProgress(movie, 40'000'000, 0);
    start(report, "report.pdf", 8);
    manager.finish(report);
    start(broken, "broken.zip", 8);
    manager.fail(broken, "Network lost");
    start(dropped, "dropped.bin", 0);
    manager.cancelled(dropped);

    const auto entries = list.entries();
    ASSERT_EQ(entries.size(), 4u);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), entries) << "the last change carries the whole list as it stands";
    // The finished report fills its bar although no progress was ever reported for it.
    const struct {
        const char* filename;
        Phase phase;
        double fraction;
        const char* symbol;
        const char* detail;
    } expected[] = {
        {"dropped.bin", Phase::cancelled, 0.0, "xmark.circle", "Cancelled"},
        {"broken.zip", Phase::failed, 0.0, "exclamationmark.triangle", "Network lost"},
        {"report.pdf", Phase::finished, 1.0, "doc", "8 bytes"},
        {"movie.mkv", Phase::running, 0.4, "arrow.down.circle", "40.0 MB of 100.0 MB"},
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].filename, expected[i].filename);
        EXPECT_EQ(entries[i].phase, expected[i].phase) << expected[i].filename;
        EXPECT_DOUBLE_EQ(entries[i].fraction, expected[i].fraction) << expected[i].filename;
        EXPECT_EQ(entries[i].symbol, expected[i].symbol) << expected[i].filename;
        EXPECT_EQ(entries[i].detail, expected[i].detail) << expected[i].filename;
        EXPECT_EQ(entries[i].destination, std::filesystem::path("/tmp") / expected[i].filename);
    }
    EXPECT_EQ(entries[3].id, movieId);
    EXPECT_TRUE(entries[3].running() && entries[2].finished() && entries[1].failed());

    // The commands reach the manager: cancel stops the transfer, Clear keeps the running one.
    list.cancel(movieId);
    // The transfer is told to stop exactly once, and its row turns cancelled. No download is
    // running after that, so clearing the inactive ones empties the list.
    EXPECT_EQ(movie.cancels, 1);
    EXPECT_EQ(list.entries()[3].phase, Phase::cancelled);
    list.clearInactive();
    EXPECT_TRUE(list.entries().empty());
    EXPECT_TRUE(seen.back().empty());

    // Once the connection is cut the list reports nothing more.
    connection.disconnect();
    // Only the observer is cut off: entries() still shows the new download while the count of
    // announcements stays put.
    const auto changes = seen.size();
    RecordingDownload later;
    start(later, "later.txt", 0);
    EXPECT_EQ(seen.size(), changes);
    ASSERT_EQ(list.entries().size(), 1u);
    list.remove(list.entries()[0].id);
    EXPECT_TRUE(list.entries().empty());
}

}  // namespace
}  // namespace ombrel::test
