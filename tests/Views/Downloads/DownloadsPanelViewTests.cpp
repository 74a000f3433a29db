// The downloads list in a real window under Xvfb: the control bar's button appears
// with the first record, shows a running download's progress, opens the popover whose
// rows cancel, open (never run) and reveal through the desktop launcher.

#include "App/ControlBarModel.h"
#include "PlatformGtk/GtkDisplayTest.h"
#include "Services/Downloads/DownloadsManager.h"
#include "Support/DownloadDoubles.h"
#include "Support/TempDir.h"
#include "Views/Chrome/BrowserControlBar.h"
#include "Views/Downloads/DownloadsPanelView.h"

#include <gtkmm/window.h>
#include <gtest/gtest.h>

#include <fstream>

namespace ombrel::test {
namespace {

using chrome::ControlId;
using State = DownloadItem::State;

// Emits the signal itself, with no pointer event, so the button need not be laid out or under a
// pointer.
void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

// Runs the tests against the shared DownloadsManager, with recording doubles for the transfers and
// the desktop launcher, so nothing is fetched or opened. start makes a download with a file on
// disk and registers it; the tests then report progress, an end or a failure to the manager and
// watch the views follow. The manager outlives each test, so TearDown must leave it without
// downloads or records.
class DownloadsPanel : public GtkDisplayTest {
protected:
    void SetUp() override {
        platform::Scheduler::setMain(&scheduler);
        platform::FileLauncher::setShared(&launcher);
    }
    void TearDown() override {
        auto& manager = DownloadsManager::shared();
        // Ends the downloads first, because the doubles die with this fixture while the manager
        // lives on; then the records go. The main loop is drained before the launcher and
        // scheduler are withdrawn, so late updates still find them.
        for (auto& download : downloads) manager.finish(*download);
        const auto left = manager.items.get();  // a copy: each removal replaces the list
        for (const auto& item : left) manager.remove(item.id);
        drainMainLoop();
        platform::FileLauncher::setShared(nullptr);
        platform::Scheduler::setMain(nullptr);
    }
    RecordingDownload& start(const std::string& name, std::int64_t size) {
        // Each double has its own heap allocation, so a returned reference stays good when later
        // calls make the vector grow.
        auto& download = *downloads.emplace_back(std::make_unique<RecordingDownload>());
        const auto path = folder / name;
        // The temporary stream closes at the end of the statement, so the file is complete before
        // it is registered. It holds 8 bytes whatever size is announced.
        std::ofstream(path) << "contents";
        DownloadsManager::shared().registerDownload(download, name, path, Url::parse("https://files.example/" + name),
                                                    size);
        return download;
    }

    RecordingLauncher launcher;
    TempDir folder;
    std::vector<std::unique_ptr<RecordingDownload>> downloads;
};

TEST_F(DownloadsPanel, TheButtonComesWithTheFirstDownloadAndShowsItsProgress) {
    Gtk::Window window;
    window.set_default_size(900, 60);
    app::ControlBarModel model(DownloadsManager::shared());
    BrowserControlBar bar(model);
    window.set_child(bar);
    window.present();
    ASSERT_TRUE(waitForFrames());
    auto* button = bar.button(ControlId::downloads);
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->get_visible()) << "no records: no button and no gap";

    auto& running = start("movie.mkv", 100'000'000);
    // 40,000,000 of 100,000,000 bytes gives the fraction 0.4. The row's text counts in decimal
    // megabytes: 40.0 MB, where units of 1,048,576 bytes would give 38.1.
    DownloadsManager::shared().updateProgress(running, 40'000'000, 0);
    ASSERT_TRUE(runUntil([&] { return button->get_visible(); }));
    EXPECT_EQ(button->get_tooltip_text(), "1 downloading\u2026");
    EXPECT_TRUE(button->has_css_class("look-active"));
    ASSERT_TRUE(bar.downloadsBar()->get_visible());
    EXPECT_DOUBLE_EQ(bar.downloadsBar()->get_fraction(), 0.4);

    click(*button);
    auto* popover = bar.downloadsPopover();
    ASSERT_TRUE(popover);
    // The popover object is there right after the click, but it is mapped later by the main loop.
    ASSERT_TRUE(runUntil([&] { return popover->get_mapped(); }));
    ASSERT_EQ(popover->rows().size(), 1u);
    auto* row = popover->rows().front();
    EXPECT_EQ(row->detailLabel().get_text(), "40.0 MB of 100.0 MB");
    EXPECT_DOUBLE_EQ(row->progressBar().get_fraction(), 0.4);
    EXPECT_FALSE(popover->clearButton().get_visible()) << "nothing has ended yet";

    // Cancelling from the row stops the transfer; the row says so and Clear appears.
    click(row->actionButton());
    EXPECT_EQ(running.cancels, 1);
    // Fetched anew, as the pointer from before the cancel may belong to a row the list has
    // replaced.
    row = popover->rows().front();
    EXPECT_EQ(row->detailLabel().get_text(), "Cancelled");
    EXPECT_FALSE(row->progressBar().get_visible());
    EXPECT_FALSE(row->actionButton().get_visible());
    EXPECT_TRUE(popover->clearButton().get_visible());
    // The cancelled record keeps the button visible, but it no longer counts as running, so the
    // progress bar and the count in the tooltip go.
    EXPECT_EQ(button->get_tooltip_text(), "Downloads");
    EXPECT_FALSE(bar.downloadsBar()->get_visible());

    click(popover->clearButton());
    EXPECT_TRUE(popover->rows().empty());
    EXPECT_TRUE(popover->emptyLabel().get_visible());
    ASSERT_TRUE(runUntil([&] { return !button->get_visible(); }));
    popover->popdown();
    // The bar is a local of the test, so it leaves the window before the window is destroyed.
    window.unset_child();
    window.destroy();
    drainMainLoop();
}

TEST_F(DownloadsPanel, FinishedRowsOpenDocumentsAndOnlyRevealWhatCouldRun) {
    // Started in this order, the three appear reversed: rows[0] is broken.zip, rows[1] install.sh
    // and rows[2] report.pdf.
    auto& document = start("report.pdf", 8);
    auto& script = start("install.sh", 8);
    auto& failed = start("broken.zip", 8);
    DownloadsManager::shared().finish(document);
    DownloadsManager::shared().finish(script);
    DownloadsManager::shared().fail(failed, "Network lost");

    Gtk::Window window;
    DownloadsPopover popover(DownloadsList(DownloadsManager::shared()), launcher);
    Gtk::Button anchor("anchor");
    window.set_child(anchor);
    // A popover given a parent by hand must be taken off it by hand. The anchor is declared later
    // and so destroyed first, which is why unparent is called before the test ends.
    popover.set_parent(anchor);
    window.present();
    popover.popup();
    ASSERT_TRUE(runUntil([&] { return popover.get_mapped(); }));
    const auto rows = popover.rows();
    ASSERT_EQ(rows.size(), 3u);
    // Newest first.
    EXPECT_EQ(rows[0]->item().filename, "broken.zip");
    EXPECT_EQ(rows[0]->detailLabel().get_text(), "Network lost");
    EXPECT_EQ(rows[0]->menuLabels(), (std::vector<std::string>{"Remove from List"}));
    rows[0]->activate();
    EXPECT_TRUE(launcher.opened.empty() && launcher.revealed.empty()) << "a failed row does nothing on click";

    EXPECT_EQ(rows[1]->menuLabels(), (std::vector<std::string>{"Open", "Show in Folder", "Remove from List"}));
    rows[1]->activate();
    EXPECT_TRUE(launcher.opened.empty());
    EXPECT_EQ(launcher.revealed, std::vector<std::string>{"install.sh"}) << "a script is shown, never run";

    rows[2]->activate();
    EXPECT_EQ(launcher.opened, std::vector<std::string>{"report.pdf"});
    // On a finished row the action button reveals the file, where on a running one it cancels. The
    // script's entry stays in the recorded list, so both names are expected.
    click(rows[2]->actionButton());
    EXPECT_EQ(launcher.revealed, (std::vector<std::string>{"install.sh", "report.pdf"}));

    // Uses the row pointer a last time. The list may be rebuilt while the loop drains, so the
    // count is read from the popover and not from the copied rows.
    rows[0]->runMenuAction("remove");
    drainMainLoop();
    EXPECT_EQ(popover.rows().size(), 2u);
    popover.popdown();
    popover.unparent();
    window.unset_child();
    window.destroy();
    drainMainLoop();
}

}  // namespace
}  // namespace ombrel::test
