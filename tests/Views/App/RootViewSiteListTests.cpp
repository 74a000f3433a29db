// The site list of stack mode in the real window: a site node row dragged with the
// mouse (xdotool, through the X server's own drag and drop) onto another topic's header
// moves the site node there as a top-level root, for good; the header's context menu
// lists the topic commands for one map and for two.

#include "Models/MindmapGraph.h"
#include "Views/App/RootView.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

#include "Views/App/RootViewGuiFixture.h"
#include "Database/PageRepository.h"
#include "Views/PreloadedPinsDock.h"
#include "Support/FakeShareService.h"
#include "Support/LocalHttpServer.h"
#include "Support/PublishingServiceStandIn.h"
#include "Support/ScriptedAIBackend.h"
#include "Models/SettingsManager.h"
#include "Platform/JavaScriptResult.h"
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/Startup/StartupTiles.h"
#include "Sharing/PublishUploader.h"
#include "Sharing/ShareBundleReader.h"
#include "Sharing/ShareDisplayName.h"
#include "Sharing/ShareNotifications.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Pins/PinKeeper.h"

#include <gdkmm/clipboard.h>
#include <gdkmm/display.h>
#include <gdkmm/monitor.h>
#include <gtkmm/popovermenu.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include <functional>

using namespace ombrel;
using ombrel::test::LocalHttpServer;

namespace {

class RootViewSiteListTest : public test::RootViewGuiTest {
protected:
    void SetUp() override {
        RootViewGuiTest::SetUp();
        // The pin tip's bubble would take the first press of the drag.
        SettingsManager::shared().hasSeenPinTutorial = true;
        openWindowPastSearchModal();
    }

    /// The live topic holding a live site node on the host, and that node.
    std::optional<std::pair<Branch, SiteNode>> nodeOn(const std::string& host) {
        for (const auto& branch : viewModel->mindmap()->branches())
            for (const auto& node : branch.siteNodes)
                if (node.isLive() && branch.isLive() && node.url().host() == host) return std::make_pair(branch, node);
        return std::nullopt;
    }
    std::string title() { return window->webView().title(); }

    /// Two topics: kites on 127.0.0.1, then owls on localhost; the list in stack mode.
    void browseTwoSitesInTheList() {
        std::string owls = server.url("/owls");
        owls.replace(owls.find("127.0.0.1"), 9, "localhost");
        viewModel->loader().loadURL(server.url("/kites"), true);
        ASSERT_TRUE(runUntil([&] { return title() == "Kite Field Notes" && nodeOn("127.0.0.1"); })) << title();
        viewModel->loader().loadURL(owls, true);
        ASSERT_TRUE(runUntil([&] { return title() == "Owl Pellets" && nodeOn("localhost"); })) << title();
        ASSERT_NE(nodeOn("127.0.0.1")->first.id, nodeOn("localhost")->first.id) << "each search is a topic";
        auto* stackButton = window->mapPane()->toolbar().button(app::MapPaneControl::stackView);
        ASSERT_NE(stackButton, nullptr);
        stackButton->activate();
        ASSERT_TRUE(runUntil([&] { return window->mapPane()->stackList().get_visible() && drawn(window->mapPane()->stackList()); }));
    }

    views::SiteNodeListView& list() { return window->mapPane()->stackList().list(); }

    /// The context menu open over a row of the list, if any.
    Gtk::Widget* openPopover() {
        std::function<Gtk::Widget*(Gtk::Widget&)> find = [&](Gtk::Widget& widget) -> Gtk::Widget* {
            if (dynamic_cast<Gtk::PopoverMenu*>(&widget) && widget.get_mapped()) return &widget;
            for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling())
                if (auto* found = find(*child)) return found;
            return nullptr;
        };
        return find(list());
    }

    /// Clicks a button of the share sheet (its own window) with the mouse.
    void clickOnSheet(Gtk::Button& button) {
        ASSERT_TRUE(runUntil([&] { return drawn(button) && button.get_sensitive(); }));
        ASSERT_TRUE(waitForFrames());
        auto& sheet = *window->shareSheet();
        double x = 0, y = 0;
        ASSERT_TRUE(button.translate_coordinates(sheet, button.get_width() / 2.0, button.get_height() / 2.0, x, y));
        auto* surface = gtk_native_get_surface(GTK_NATIVE(sheet.gobj()));
        const auto sheetXid = std::to_string(gdk_x11_surface_get_xid(surface));
        xdotool("mousemove --window " + sheetXid + " " + std::to_string(static_cast<int>(x)) + " " +
                std::to_string(static_cast<int>(y)) + " click 1");
    }

    /// Reads the clipboard's text into `text` when it arrives.
    void get_clipboard_text(std::optional<std::string>& text) {
        window->get_clipboard()->read_text_async([this, &text](const Glib::RefPtr<Gio::AsyncResult>& result) {
            text = window->get_clipboard()->read_text_finish(result);
        });
    }

    /// The centre of the row at `position` in window coordinates, once it is drawn.
    std::optional<std::pair<int, int>> rowCentre(std::size_t position) {
        Gtk::Widget* row = nullptr;
        if (!runUntil([&] { return (row = list().boundRow(position)) && drawn(*row); })) return std::nullopt;
        const auto box = boundsInWindow(*row);
        return std::make_pair(box.get_x() + box.get_width() / 2, box.get_y() + box.get_height() / 2);
    }

    /// The row's centre once the sidebar has settled: the same over two drawn frames
    /// (the startup dock above the list may still be taking its place).
    std::optional<std::pair<int, int>> settledRowCentre(std::size_t position) {
        std::optional<std::pair<int, int>> last = rowCentre(position);
        std::optional<std::pair<int, int>> settled;
        runUntil([&] {
            if (!waitForFrames(2)) return false;
            const auto now = rowCentre(position);
            if (now && now == last) settled = now;
            last = now;
            return settled.has_value();
        });
        return settled;
    }

    /// Presses at `from`, moves past the drag threshold in steps to `to` and lets go
    /// there, each step handled before the next (the X server's own drag and drop).
    void dragWithMouse(std::pair<int, int> from, std::pair<int, int> to) {
        const auto at = [&](int x, int y) {
            return "mousemove --window " + xid + " " + std::to_string(x) + " " + std::to_string(y);
        };
        xdotool(at(from.first, from.second));
        ASSERT_TRUE(waitForFrames());
        xdotool("mousedown 1");
        ASSERT_TRUE(waitForFrames());
        const int steps = 8;
        for (int i = 1; i <= steps; ++i) {
            xdotool(at(from.first + (to.first - from.first) * i / steps + (i < steps ? 4 : 0),
                       from.second + (to.second - from.second) * i / steps));
            ASSERT_TRUE(waitForFrames(1));
        }
        xdotool(at(to.first, to.second));
        ASSERT_TRUE(waitForFrames());
        screenshot("site-list-dragging");
        xdotool("mouseup 1");
    }

    /// A drag the window takes before it has settled (a press that lands while the list
    /// is rebuilt, on the row above) is made again from where the rows are then, as a
    /// user would; true once `done` holds.
    bool dragUntil(const std::function<std::pair<int, int>()>& from, const std::function<std::pair<int, int>()>& to,
                   const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 3 && !done(); ++attempt) {
            viewModel->mindmap()->flushPendingSave();
            viewModel->mindmap()->waitForSaveWorker();
            if (!waitForFrames(2)) return false;
            dragWithMouse(from(), to());
            if (runUntil(done, 60)) return true;
        }
        return done();
    }

    /// Browses the glider page and has "Generate Topic Summary" (the header menu's
    /// command) make its topic's summary with the scripted AI; `topic` once the digest shows.
    void summariseGliders(Branch& topic) {
        backend->pageSummary = [](const Url&) { return "Gliders ride rising air."; };
        backend->promptReply = R"({"overview": "Soaring without an engine.", "themes": [{"title": "Kinds of lift",
                                  "points": ["Thermals over warm fields"]}], "sourceNotes": {"1": "The basics"}})";
        viewModel->aiBackendSelector().setCurrent(backend);
        viewModel->loader().loadURL(server.url("/gliders"), true);
        // Once the page's analysis has named its topic.
        ASSERT_TRUE(runUntil([&] {
            return title() == "Glider Notes" && nodeOn("127.0.0.1") && nodeOn("127.0.0.1")->first.name != "Loading...";
        })) << title();
        topic = nodeOn("127.0.0.1")->first;
        list().activateMenuCommand("summary|" + topic.id.toString() + "||");

        // The digest is titled after the topic (the progress document is "Generating — …").
        const Url document = *Url::parse("ombrel-doc://topic-summary/" + topic.id.toString());
        ASSERT_TRUE(runUntil([&] {
            const auto shown = viewModel->visibleWebView();
            return viewModel->topicUpkeep().summaries().topicSummariesInFlight.empty() && shown &&
                   shown->url() == document && !shown->isLoading() && shown->title() == topic.name;
        })) << (viewModel->visibleWebView() ? viewModel->visibleWebView()->title() : std::string("no view"));
    }

    /// Opens the share sheet of the topic with "Share Topic..." chosen with the keyboard
    /// in its header's menu in the site list (stack mode), opened with the pointer; the
    /// menu closes as the sheet opens.
    void openShareSheetFromHeader(const Uuid& topic) {
        if (!window->mapPane()->stackList().get_visible()) {
            auto* stackButton = window->mapPane()->toolbar().button(app::MapPaneControl::stackView);
            ASSERT_NE(stackButton, nullptr);
            stackButton->activate();
        }
        ASSERT_TRUE(runUntil([&] { return list().model().headerRow(topic).has_value(); }));
        const auto header = settledRowCentre(*list().model().headerRow(topic));
        ASSERT_TRUE(header);
        xdotool("mousemove --window " + xid + " " + std::to_string(header->first) + " " +
                std::to_string(header->second));
        ASSERT_TRUE(waitForFrames());
        xdotool("click 3");
        ASSERT_TRUE(runUntil([&] { return openPopover() != nullptr; }));
        ASSERT_TRUE(waitForFrames());
        // "Explore From Here", "Pack Up", then "Share Topic...".
        xdotool("key Down Down Return");
        ASSERT_TRUE(runUntil([&] { return window->shareSheet() && window->shareSheet()->get_visible(); }));
        ASSERT_TRUE(runUntil([&] { return !openPopover(); }));
    }

    std::shared_ptr<test::ScriptedAIBackend> backend = std::make_shared<test::ScriptedAIBackend>();

    LocalHttpServer server{sitePages({
        {"/kites", "<!doctype html><title>Kite Field Notes</title><h1>Red kites</h1>"},
        {"/owls", "<!doctype html><title>Owl Pellets</title><h1>Barn owls</h1>"},
        {"/gliders", "<!doctype html><title>Glider Notes</title><h1>Gliders</h1><p>A glider stays up on rising air: "
                     "thermals over warm fields, ridge lift along hills and waves behind mountains carry it for "
                     "hours without an engine.</p>"},
    })};
};

}  // namespace

// "Generate Topic Summary" in the header's menu: the page is read from its live view,
// and the topic's summary page shows the digest, served to the real engine over the
// program's own document scheme.
TEST_F(RootViewSiteListTest, GenerateTopicSummaryShowsTheDigestInTheTopicsSummaryPage) {
    Branch topic;
    ASSERT_NO_FATAL_FAILURE(summariseGliders(topic));
    const Url document = *Url::parse("ombrel-doc://topic-summary/" + topic.id.toString());
    ASSERT_EQ(backend->summarizedTexts.size(), 1u);
    EXPECT_NE(backend->summarizedTexts[0].find("ridge lift along hills"), std::string::npos) << "read from the live page";

    std::optional<std::string> text;
    viewModel->visibleWebView()->evaluateJavaScript("document.body.innerText", [&](platform::JavaScriptResult r) {
        text = r.value.is_string() ? r.value.get<std::string>() : std::string("?");
    });
    ASSERT_TRUE(runUntil([&] { return text.has_value(); }));
    EXPECT_NE(text->find("Thermals over warm fields"), std::string::npos) << *text;
    EXPECT_NE(text->find("Regenerate"), std::string::npos) << "the toolbar is added as the digest is served";

    // Its emblem, icon and brand letters come with the program: drawn with no network
    // (this machine has none), and nothing is fetched from outside.
    nlohmann::json drawn;
    const std::string look = R"((() => {
        const emblem = document.querySelector('.brand-emblem');
        const brand = [...document.fonts].filter(f => f.family.replace(/["']/g, '') === 'Ombrel Brand');
        return JSON.stringify({
            emblem: emblem && emblem.complete ? emblem.naturalWidth : -1,
            font: brand.length ? brand[0].status : 'none',
            outside: performance.getEntriesByType('resource').map(e => e.name).filter(n => /^https?:/.test(n)),
            icon: [...document.querySelectorAll('link[rel~="icon"]')].map(l => l.href.slice(0, 5))});
    })())";
    ASSERT_TRUE(runUntil([&] {
        std::optional<std::string> answer;
        viewModel->visibleWebView()->evaluateJavaScript(look, [&](platform::JavaScriptResult r) {
            answer = r.value.is_string() ? r.value.get<std::string>() : std::string("{}");
        });
        if (!runUntil([&] { return answer.has_value(); })) return false;
        drawn = nlohmann::json::parse(*answer, nullptr, false);
        return drawn.is_object() && drawn.value("emblem", -1) != -1 && drawn.value("font", "") != "loading";
    })) << drawn.dump();
    EXPECT_GT(drawn.value("emblem", 0), 0) << "the emblem is drawn: " << drawn.dump();
    EXPECT_EQ(drawn.value("font", ""), "loaded") << drawn.dump();
    EXPECT_EQ(drawn["outside"], nlohmann::json::array()) << drawn.dump();
    EXPECT_EQ(drawn["icon"], nlohmann::json::array({"data:"})) << drawn.dump();
    // Its site is named as the program's summary above the page, not by its address's host.
    ASSERT_TRUE(runUntil([&] { return window->pageColumn().trough().headerText() == "Ombrel summary"; }))
        << window->pageColumn().trough().headerText();
    screenshot("topic-summary-digest");

    // The summary page is the topic's first, pinned, and listed in the sidebar.
    const auto& stored = viewModel->mindmap()->branches()[*viewModel->mindmap()->branchIndex(topic.id)];
    ASSERT_FALSE(stored.siteNodes.empty());
    EXPECT_EQ(stored.siteNodes.front().pages.front().url, document);
    EXPECT_TRUE(stored.siteNodes.front().pages.front().isPinned());
}

// "Share Topic..." for a topic holding its summary: a share file holds the web page
// alone (an unpublished summary stays out), and the sheet counts and says just that.
TEST_F(RootViewSiteListTest, AShareFileOfATopicWithItsSummaryCountsTheWebPageAndSaysTheSummaryStaysOut) {
    Branch topic;
    ASSERT_NO_FATAL_FAILURE(summariseGliders(topic));
    ASSERT_NO_FATAL_FAILURE(openShareSheetFromHeader(topic.id));
    auto* sheet = window->shareSheet();
    // No share service: the file; no publishing service either, and the note says so.
    ASSERT_TRUE(sheet->fileChoice().get_active());
    ASSERT_TRUE(runUntil([&] {
        return sheet->leftOutText().get_visible() && sheet->sizeText().get_text().find("With images: ") == 0;
    })) << std::string(sheet->sizeText().get_text());
    EXPECT_EQ(std::string(sheet->subtitleText().get_text()), "1 page on 1 website.");
    EXPECT_EQ(std::string(sheet->leftOutText().get_text()),
              "The summary is not included: publish it first to include it. Publishing needs a publishing service: "
              "set its address under Settings \u203a Sharing.");
    ASSERT_TRUE(waitForFrames());
    screenshot("share-sheet-summary-left-out");

    const auto file = dir / "gliders.ombrelshare";
    sheet->chooseFile = [&](const std::string&, std::function<void(std::optional<std::filesystem::path>)> chosen) {
        chosen(file);
    };
    clickOnSheet(sheet->actionButton());
    ASSERT_TRUE(runUntil([&] { return !window->shareSheet() && std::filesystem::exists(file); }));
    std::ifstream in(file, std::ios::binary);
    const auto bundle =
        sharing::ShareBundleReader::read(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    ASSERT_TRUE(bundle.topicPayload);
    ASSERT_EQ(bundle.topicPayload->pages.size(), 1u);
    EXPECT_EQ(bundle.topicPayload->pages[0].title, "Glider Notes");
}

// A link share asks first about a summary that can be published, and publishes it
// when the user says so; a summary whose making failed (its page says why) cannot be
// published, so it is not asked about: the sheet says it stays out, and shares.
TEST_F(RootViewSiteListTest, ALinkShareAsksOnlyAboutASummaryThatCanBePublished) {
    test::PublishingService publishing;
    test::ShareService shares;
    defaults.set(sharing::PublishUploader::kServiceAddressKey, publishing.server.url("/api"));
    defaults.set(SharingViewModel::kServiceAddressKey, shares.server.url("/api/v1"));
    Branch gliders;
    ASSERT_NO_FATAL_FAILURE(summariseGliders(gliders));
    // Owls, whose summary failed.
    backend->promptReply = "I cannot do that";
    std::string owlsPage = server.url("/owls");
    owlsPage.replace(owlsPage.find("127.0.0.1"), 9, "localhost");
    viewModel->loader().loadURL(owlsPage, true);
    ASSERT_TRUE(runUntil([&] {
        return title() == "Owl Pellets" && nodeOn("localhost") && nodeOn("localhost")->first.name != "Loading...";
    })) << title();
    const Branch owls = nodeOn("localhost")->first;
    list().activateMenuCommand("summary|" + owls.id.toString() + "||");
    const Url owlsSummary = *Url::parse("ombrel-doc://topic-summary/" + owls.id.toString());
    ASSERT_TRUE(runUntil([&] {
        const auto shown = viewModel->visibleWebView();
        return viewModel->topicUpkeep().summaries().topicSummariesInFlight.empty() && shown &&
               shown->url() == owlsSummary && !shown->isLoading();
    }));

    ASSERT_NO_FATAL_FAILURE(openShareSheetFromHeader(owls.id));
    auto* sheet = window->shareSheet();
    ASSERT_TRUE(sheet->linkChoice().get_active());
    ASSERT_TRUE(runUntil([&] { return sheet->leftOutText().get_visible(); }));
    EXPECT_EQ(std::string(sheet->leftOutText().get_text()), "The summary is not included: it has not been made yet.");
    EXPECT_EQ(std::string(sheet->subtitleText().get_text()), "1 page on 1 website.");
    clickOnSheet(sheet->actionButton());
    ASSERT_TRUE(runUntil([&] { return sheet->showsSuccess() || sheet->localPagesQuestion().is_drawable(); }));
    EXPECT_TRUE(sheet->showsSuccess()) << "asked: " << std::string(sheet->localPagesList().get_text());
    screenshot("share-sheet-link-failed-summary");
    EXPECT_EQ(publishing.begins, 0);
    sheet->close();
    ASSERT_TRUE(runUntil([&] { return !window->shareSheet(); }));

    ASSERT_NO_FATAL_FAILURE(openShareSheetFromHeader(gliders.id));
    sheet = window->shareSheet();
    clickOnSheet(sheet->actionButton());
    ASSERT_TRUE(runUntil([&] { return sheet->localPagesQuestion().is_drawable(); }));
    EXPECT_EQ(std::string(sheet->localPagesQuestion().get_text()), "Publish 1 local page to include it?");
    EXPECT_EQ(std::string(sheet->localPagesList().get_text()), "\u2022 Summary: " + gliders.name);
    EXPECT_EQ(std::string(sheet->skipLocalPagesButton().get_label()), "Share without it");
    screenshot("share-sheet-link-asks-summary");
    EXPECT_EQ(publishing.begins, 0) << "nothing is published before the user says so";
    clickOnSheet(sheet->publishLocalPagesButton());
    ASSERT_TRUE(runUntil([&] { return sheet->showsSuccess() || sheet->showsError(); }));
    EXPECT_TRUE(sheet->showsSuccess()) << std::string(sheet->errorText().get_text());
    EXPECT_EQ(publishing.begins, 1);
    // The share now counts the summary, at its public copy's site (this machine's too).
    EXPECT_EQ(std::string(sheet->subtitleText().get_text()), "2 pages on 1 website.");
    sheet->close();
    EXPECT_TRUE(runUntil([&] { return !window->shareSheet(); }));
}

TEST_F(RootViewSiteListTest, ARowDraggedOntoAnotherTopicsHeaderMovesThereAsARootAndStays) {
    ASSERT_NO_FATAL_FAILURE(browseTwoSitesInTheList());
    const auto kites = nodeOn("127.0.0.1");
    const auto owls = nodeOn("localhost");
    ASSERT_TRUE(kites && owls);
    const auto& model = list().model();
    ASSERT_TRUE(runUntil([&] { return model.siteNodeRow(kites->second.id) && model.headerRow(owls->first.id); }));
    const auto kitesRow = [&] {
        return settledRowCentre(*model.siteNodeRow(kites->second.id)).value_or(std::make_pair(0, 0));
    };
    const auto owlsHeader = [&] {
        return settledRowCentre(*model.headerRow(owls->first.id)).value_or(std::make_pair(0, 0));
    };
    screenshot("site-list-before-drag");

    // Press on the kites row, move past the drag threshold in steps, hover the owls
    // topic's header and let go. The kites site then lives in the owls topic (as a
    // copy), at its top level.
    ASSERT_TRUE(dragUntil(kitesRow, owlsHeader, [&] {
        const auto moved = nodeOn("127.0.0.1");
        return moved && moved->first.id == owls->first.id;
    }));
    const auto moved = nodeOn("127.0.0.1");
    EXPECT_FALSE(moved->second.parentId);
    EXPECT_FALSE(moved->second.subtopicId);
    ASSERT_TRUE(runUntil([&] { return model.siteNodeRow(moved->second.id).has_value(); }));
    EXPECT_GT(*model.siteNodeRow(moved->second.id), *model.headerRow(owls->first.id)) << "listed under the owls topic";

    // A new start on the same database finds it there.
    viewModel->mindmap()->flushPendingSave();
    viewModel->mindmap()->waitForSaveWorker();
    window.reset();
    drainMainLoop();
    viewModel.reset();
    launch();
    ASSERT_TRUE(runUntil([&] { return nodeOn("127.0.0.1").has_value(); }));
    EXPECT_EQ(nodeOn("127.0.0.1")->first.id, owls->first.id);
    EXPECT_FALSE(nodeOn("127.0.0.1")->second.parentId);
}

TEST_F(RootViewSiteListTest, TheHeaderMenuListsTheTopicCommandsForOneMapAndForTwo) {
    ASSERT_NO_FATAL_FAILURE(browseTwoSitesInTheList());
    const auto owls = nodeOn("localhost");
    ASSERT_TRUE(owls);
    ASSERT_TRUE(runUntil([&] { return list().model().headerRow(owls->first.id).has_value(); }));
    const auto labels = [&] {
        std::vector<std::string> out;
        const auto menu = list().contextMenu(*list().model().headerRow(owls->first.id));
        for (int s = 0; s < menu->get_n_items(); ++s) {
            const auto section = menu->get_item_link(s, Gio::MenuModel::Link::SECTION);
            for (int i = 0; section && i < section->get_n_items(); ++i) {
                const auto label = section->get_item_attribute(i, Gio::MenuModel::Attribute::LABEL,
                                                               Glib::VARIANT_TYPE_STRING);
                const auto text = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(label).get();
                if (text.find("Colour") == Glib::ustring::npos) out.push_back(text);
            }
        }
        return out;
    };
    Map defaultMap;
    defaultMap.id = Map::kDefaultMapId;
    defaultMap.name = "Default Map";
    viewModel->mindmap()->maps = std::vector<Map>{defaultMap};
    EXPECT_EQ(labels(), (std::vector<std::string>{"Explore From Here", "Pack Up", "Share Topic...",
                                                  "Generate Topic Summary", "Organize This Topic", "Pin",
                                                  "Hide Other Topics", "Merge Into\u2026", "Upgrade To Map",
                                                  "Close Topic"}));
    Map work;
    work.id = 2;
    work.name = "Work";
    viewModel->mindmap()->maps = std::vector<Map>{defaultMap, work};
    const auto two = labels();
    EXPECT_NE(std::find(two.begin(), two.end(), "Move To..."), two.end());

    // A secondary click on the header opens it on screen; "Pin" pins the topic.
    const auto header = rowCentre(*list().model().headerRow(owls->first.id));
    ASSERT_TRUE(header);
    xdotool("mousemove --window " + xid + " " + std::to_string(header->first) + " " + std::to_string(header->second));
    ASSERT_TRUE(waitForFrames());
    xdotool("click 3");
    ASSERT_TRUE(waitForFrames());
    screenshot("site-list-header-menu");
    list().activateMenuCommand("pin|" + owls->first.id.toString() + "||0");
    EXPECT_TRUE(runUntil([&] { return nodeOn("localhost")->first.isPinned; }));
    // The menu closes as the user would close it, and leaves nothing open behind it.
    ASSERT_TRUE(openPopover());
    xdotool("key Escape");
    EXPECT_TRUE(runUntil([&] { return !openPopover(); }));
}

// A topic's menu opened on a header near the screen's bottom edge opens beside the
// pointer, moved up so that all of it, its colours included, lies on the screen.
TEST_F(RootViewSiteListTest, TheHeaderMenuOpensBesideThePointerAndFitsTheScreen) {
    ASSERT_NO_FATAL_FAILURE(browseTwoSitesInTheList());
    const auto owls = nodeOn("localhost");
    ASSERT_TRUE(owls);
    ASSERT_TRUE(runUntil([&] { return list().model().headerRow(owls->first.id).has_value(); }));
    const auto header = settledRowCentre(*list().model().headerRow(owls->first.id));
    ASSERT_TRUE(header);
    auto* surface = gtk_native_get_surface(GTK_NATIVE(window->gobj()));
    Gdk::Rectangle screen;
    window->get_display()->get_monitor_at_surface(Glib::wrap(surface, true))->get_geometry(screen);
    // The window moved down (no window manager here) until the header lies 60 px above
    // the screen's bottom edge.
    const int windowTop = screen.get_height() - 60 - header->second;
    xdotool("windowmove --sync " + xid + " 0 " + std::to_string(windowTop));
    ASSERT_TRUE(waitForFrames());
    xdotool("mousemove --window " + xid + " " + std::to_string(header->first) + " " + std::to_string(header->second));
    ASSERT_TRUE(waitForFrames());
    xdotool("click 3");
    Gtk::Widget* menu = nullptr;
    ASSERT_TRUE(runUntil([&] { return (menu = openPopover()) != nullptr && menu->get_height() > 0; }));
    ASSERT_TRUE(waitForFrames());
    screenshot("site-list-header-menu-at-the-bottom");

    // Where the X server has the menu's own window.
    const auto menuXid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(menu->gobj())));
    gchar* out = nullptr;
    int status = 0;
    const auto command = "xdotool getwindowgeometry --shell " + std::to_string(menuXid);
    ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), &out, nullptr, &status, nullptr));
    std::map<std::string, int> geometry;
    std::istringstream lines(out ? out : "");
    g_free(out);
    for (std::string line; std::getline(lines, line);)
        if (const auto eq = line.find('='); eq != std::string::npos)
            geometry[line.substr(0, eq)] = std::atoi(line.substr(eq + 1).c_str());
    ASSERT_TRUE(geometry.contains("X") && geometry.contains("Y")) << command;
    // The menu's drawn frame within its window (which holds its shadow too).
    double shadowX = 0, shadowY = 0, frameX = 0, frameY = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(menu->gobj()), &shadowX, &shadowY);
    auto* frame = menu->get_first_child();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->translate_coordinates(*menu, 0, 0, frameX, frameY));
    const int left = geometry["X"] + static_cast<int>(shadowX + frameX);
    const int top = geometry["Y"] + static_cast<int>(shadowY + frameY);
    const int bottom = top + frame->get_height();
    const int pointerX = header->first;
    const int pointerY = windowTop + header->second;
    EXPECT_GE(top, 0);
    EXPECT_LE(bottom, screen.get_height()) << "the menu's bottom rows are on the screen";
    EXPECT_GE(left, pointerX) << "beside the pointer, not centred under it";
    EXPECT_LE(top, pointerY) << "level with the pointer or moved up";
    EXPECT_GT(bottom, pointerY) << "moved up, not flipped above the pointer";
    xdotool("key Escape");
    EXPECT_TRUE(runUntil([&] { return !openPopover(); }));
}

// "Share Topic..." chosen in the header's menu with the keyboard opens the share sheet;
// without a share service it offers the file, which it writes where the user chose.
// "Share Map..." (the canvas's map menu posts it) uploads the map to the share service
// set in the settings: its refusal shows in the sheet, then the public link does.
TEST_F(RootViewSiteListTest, ShareFromTheMenusWritesTheShareFileOrUploadsTheMap) {
    ASSERT_NO_FATAL_FAILURE(browseTwoSitesInTheList());
    const auto owls = nodeOn("localhost");
    ASSERT_TRUE(owls);
    ASSERT_NO_FATAL_FAILURE(openShareSheetFromHeader(owls->first.id));
    auto* sheet = window->shareSheet();
    ASSERT_TRUE(waitForFrames());
    screenshot("share-sheet-file");
    EXPECT_EQ(std::string(sheet->get_title()), "Share");
    // A topic still under its placeholder name is shared under its display name.
    const std::string shownName =
        sharing::ShareDisplayName::isPlaceholder(owls->first.name) ? std::string("localhost") : owls->first.name;
    EXPECT_EQ(app::ShareExportModel::sheetTitle(viewModel->sharing().sharingViewModel().subject.get()),
              "Share \"" + shownName + "\"");
    EXPECT_TRUE(sheet->fileChoice().get_active());
    EXPECT_FALSE(sheet->linkChoice().get_sensitive());
    EXPECT_TRUE(sheet->serviceNote().get_visible());
    EXPECT_EQ(std::string(sheet->actionButton().get_label()), "Save...");
    const auto file = dir / "owls.ombrelshare";
    std::string proposed;
    sheet->chooseFile = [&](const std::string& name, std::function<void(std::optional<std::filesystem::path>)> chosen) {
        proposed = name;
        chosen(file);
    };
    clickOnSheet(sheet->actionButton());
    ASSERT_TRUE(runUntil([&] { return !window->shareSheet() && std::filesystem::exists(file); }));
    EXPECT_EQ(proposed, SharingViewModel::proposedFileName(SharingViewModel::Subject(owls->first)));
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto bundle = sharing::ShareBundleReader::read(bytes);
    ASSERT_TRUE(bundle.topicPayload);
    EXPECT_EQ(bundle.topicPayload->branch.id, owls->first.id);
    ASSERT_EQ(bundle.topicPayload->pages.size(), 1u);
    EXPECT_EQ(bundle.topicPayload->pages[0].title, "Owl Pellets");

    // The map, through the share service.
    int beginStatus = 500;
    LocalHttpServer service([&](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        if (request.method == "POST") {
            response.status = beginStatus;
            response.body = nlohmann::json{{"id", "m1"},
                                           {"uploadHtml", service.url("/put/html")},
                                           {"uploadBundle", service.url("/put/zip")},
                                           {"publicUrl", service.url("/s/m1")}}
                                .dump();
        }
        return response;
    });
    defaults.set(SharingViewModel::kServiceAddressKey, service.url("/api"));
    platform::NotificationCenter::defaultCenter().post(notifications::ombrelShareCurrentMap);
    ASSERT_TRUE(runUntil([&] { return window->shareSheet() && window->shareSheet()->get_visible(); }));
    sheet = window->shareSheet();
    EXPECT_TRUE(sheet->linkChoice().get_active());
    EXPECT_EQ(std::string(sheet->actionButton().get_label()), "Share");
    clickOnSheet(sheet->actionButton());
    ASSERT_TRUE(runUntil([&] { return sheet->showsError(); }));
    EXPECT_EQ(std::string(sheet->errorText().get_text()), "Upload API rejected request (HTTP 500).");
    screenshot("share-sheet-error");
    beginStatus = 200;
    clickOnSheet(sheet->actionButton());
    ASSERT_TRUE(runUntil([&] { return sheet->showsSuccess(); }));
    EXPECT_EQ(std::string(sheet->linkText().get_text()), service.url("/s/m1"));
    EXPECT_FALSE(sheet->showsError());
    screenshot("share-sheet-link");
    std::optional<std::string> pasted;
    get_clipboard_text(pasted);
    ASSERT_TRUE(runUntil([&] { return pasted.has_value(); }));
    EXPECT_EQ(*pasted, service.url("/s/m1"));
    std::size_t puts = 0;
    for (const auto& r : service.requests()) puts += r.method == "PUT";
    EXPECT_EQ(puts, 2u);
    sheet->close();
    EXPECT_TRUE(runUntil([&] { return !window->shareSheet(); }));
}

TEST_F(RootViewSiteListTest, DraggingOntoTheStartupDockAddsASiteAndReordersTilesForGood) {
    skipPinHints();
    ASSERT_NO_FATAL_FAILURE(browseTwoSitesInTheList());
    const auto kites = nodeOn("127.0.0.1");
    const auto owls = nodeOn("localhost");
    ASSERT_TRUE(kites && owls);
    const Uuid kitesPage = kites->second.lastViewedPage()->id;
    const Uuid owlsPage = owls->second.lastViewedPage()->id;
    // The kites page is on the dock already.
    viewModel->pins().togglePagePinned(kites->second.id, kitesPage);
    viewModel->startupTiles().setLoadOnStartup(true, kitesPage, kites->second.id, false);
    auto* dock = &window->mapPane()->pinsDock();
    ASSERT_NE(dock, nullptr);
    ASSERT_TRUE(runUntil([&] { return dock->tileCount() == 1 && drawn(dock->tileButton(0)); }));
    const auto storedOrder = [&] {
        viewModel->mindmap()->flushPendingSave();
        viewModel->mindmap()->waitForSaveWorker();
        db::PageRepository pages(database);
        const auto kitesRow = pages.findById(kitesPage), owlsRow = pages.findById(owlsPage);
        std::vector<std::optional<long long>> order;
        for (const auto& row : {kitesRow, owlsRow})
            order.push_back(row && row->pinnedAt && row->loadOnStartupAt && row->startupSortIndex
                                ? std::optional<long long>(*row->startupSortIndex)
                                : std::nullopt);
        return order;
    };
    const auto tileSpot = [&](std::size_t index, double across) {
        const auto box = boundsInWindow(dock->tileButton(index));
        return std::make_pair(box.get_x() + static_cast<int>(box.get_width() * across),
                              box.get_y() + box.get_height() / 2);
    };


    // The owls row, dropped on the left half of the kites tile, joins the dock before it:
    // its page pinned and flagged, and the order written.
    const auto& model = list().model();
    ASSERT_TRUE(runUntil([&] { return model.siteNodeRow(owls->second.id).has_value(); }));
    const auto owlsRow = [&] { return settledRowCentre(*model.siteNodeRow(owls->second.id)).value_or(std::make_pair(0, 0)); };
    ASSERT_TRUE(dragUntil(owlsRow, [&] { return tileSpot(0, 0.25); },
                          [&] { return viewModel->startupTiles().currentDockOrderIds() == std::vector<Uuid>{owlsPage, kitesPage}; }))
        << "the row's page joins the dock first";
    EXPECT_EQ(storedOrder(), (std::vector<std::optional<long long>>{1, 0}));
    ASSERT_TRUE(runUntil([&] { return dock->tileCount() == 2 && drawn(dock->tileButton(1)) && !dock->dropSlot(); }));
    ASSERT_TRUE(waitForFrames(2));

    // The kites tile dragged onto the left half of the first tile moves to the front.
    ASSERT_TRUE(dragUntil([&] { return tileSpot(1, 0.5); }, [&] { return tileSpot(0, 0.25); },
                          [&] { return viewModel->startupTiles().currentDockOrderIds() == std::vector<Uuid>{kitesPage, owlsPage}; }))
        << "the tile moves to the slot under the pointer";
    EXPECT_EQ(storedOrder(), (std::vector<std::optional<long long>>{0, 1}));
    ASSERT_TRUE(runUntil([&] { return !dock->dropSlot() && !dock->dropZoneTargeted(); })) << "no bar is left behind";
    screenshot("startup-dock-after-drags");
}
