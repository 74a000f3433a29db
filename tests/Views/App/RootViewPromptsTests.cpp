#include "Views/App/RootView.h"

#include "App/AppNotifications.h"
#include "Views/App/RootViewGuiFixture.h"
#include "Models/GraphNotifications.h"
#include "Models/MindmapGraph.h"
#include "Models/SettingsManager.h"
#include "Platform/DefaultBrowserRegistry.h"
#include "Platform/NotificationCenter.h"
#include "Services/AutofillCoordinator.h"
#include "Services/AutofillService.h"
#include "Services/PageStateCache.h"
#include "Views/Autofill/AutofillPromptView.h"
#include "Services/Webviews/BrowserWebViewDelegate.h"
#include "Services/Webviews/WebViewFactory.h"
#include "ViewModels/FollowUps/NavigationFollowUps.h"
#include "Support/LocalHttpServer.h"
#include "Support/LogCapture.h"
#include "Platform/JavaScriptResult.h"
#include "Services/Webviews/PageScriptMessageRouter.h"

#include <nlohmann/json.hpp>

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/revealer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <cstdlib>
#include <map>

using namespace ombrel;

namespace {

/// A desktop that keeps what it is told, or refuses everything.
class RecordingRegistry final : public platform::DefaultBrowserRegistry {
public:
    std::optional<std::string> defaultHandlerForScheme(const std::string& scheme) const override {
        const auto it = handlers.find(scheme);
        return it == handlers.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    bool setDefaultHandlerForScheme(const std::string& scheme, const std::string& desktopId) override {
        if (refuses) return false;
        handlers[scheme] = desktopId;
        return true;
    }
    bool refuses = false;
    std::map<std::string, std::string> handlers;
};

class RootViewPromptsTest : public test::RootViewGuiTest {
protected:
    void TearDown() override {
        // Nothing of autofill stays up for the next test's window.
        AutofillCoordinator::shared().dismissAllAutofillUI();
        platform::DefaultBrowserRegistry::setStandardForTesting(nullptr);
        RootViewGuiTest::TearDown();
    }

    bool showsCard(app::OverlayLayer layer) {
        const auto cards = window->shownCards();
        return std::find(cards.begin(), cards.end(), layer) != cards.end();
    }

    /// The first shown widget under `root` whose text is `text`: a button's label or
    /// a label's text (then the button that holds it, when there is one).
    static Gtk::Widget* find(Gtk::Widget& root, const std::string& text) {
        if (!root.get_visible()) return nullptr;
        if (auto* button = dynamic_cast<Gtk::Button*>(&root); button && button->get_label().raw() == text) return button;
        if (auto* label = dynamic_cast<Gtk::Label*>(&root); label && label->get_text().raw() == text) {
            for (Gtk::Widget* up = label->get_parent(); up; up = up->get_parent())
                if (dynamic_cast<Gtk::Button*>(up)) return up;
            return label;
        }
        for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
            if (auto* found = find(*child, text)) return found;
        return nullptr;
    }
    Gtk::Widget* find(const std::string& text) { return find(*window, text); }
    /// The widget with `text` once it is laid out on screen.
    Gtk::Widget& shown(const std::string& text) {
        Gtk::Widget* widget = nullptr;
        runUntil([&] {
            widget = find(text);
            return widget && widget->get_mapped() && widget->get_width() > 0;
        });
        waitForFrames(1);
        widget = find(text);
        if (!widget) throw std::runtime_error("not shown: " + text);
        return *widget;
    }

    /// Clicks with the real pointer at a point of `widget` (its centre by default).
    void click(Gtk::Widget& widget, std::optional<std::pair<double, double>> at = std::nullopt) {
        double x = 0, y = 0;
        const auto point = at.value_or(std::pair{widget.get_width() / 2.0, widget.get_height() / 2.0});
        ASSERT_TRUE(widget.translate_coordinates(*window, point.first, point.second, x, y));
        clickWindow(x, y);
    }
    void clickWindow(double x, double y) {
        xdotool("mousemove --window " + xid + " " + std::to_string(std::lround(x)) + " " +
                std::to_string(std::lround(y)) + " click 1");
        ASSERT_TRUE(waitForFrames());
    }
    /// The page's answer to `script` (in the page's own world, or `world`).
    nlohmann::json evaluate(const std::string& script, const std::optional<std::string>& world = std::nullopt) {
        std::optional<platform::JavaScriptResult> result;
        window->webView().evaluateJavaScript(script, world, [&result](platform::JavaScriptResult r) { result = r; });
        EXPECT_TRUE(runUntil([&] { return result.has_value(); }));
        return result ? result->value : nlohmann::json();
    }

    /// Runs one of the autofill service's steps to its end.
    template <typename T>
    T await(platform::Task<T> task) {
        std::optional<T> result;
        platform::spawn([&result, task = std::move(task)]() mutable -> platform::Task<void> {
            result = co_await std::move(task);
        });
        EXPECT_TRUE(runUntil([&] { return result.has_value(); }));
        return result.value_or(T{});
    }

    /// Saves what the screen shows when the run asks for pictures.
    static void picture(const std::string& name) {
        if (const char* folder = std::getenv("OMBREL_PROMPT_PICTURES"))
            [[maybe_unused]] const int status =
                std::system(("import -window root '" + std::string(folder) + "/" + name + ".png'").c_str());
    }
};

}  // namespace

// The offer comes once the window shows; the desktop's refusal shows on the card;
// the check box alone toggles; "Not now" closes it and keeps the tick.
TEST_F(RootViewPromptsTest, DefaultBrowserCardTellsARefusalAndKeepsTheTick) {
    RecordingRegistry registry;
    registry.refuses = true;
    platform::DefaultBrowserRegistry::setStandardForTesting(&registry);
    openWindow();
    window->offerDefaultBrowser([] { return true; });
    ASSERT_TRUE(runUntil([&] { return showsCard(app::OverlayLayer::defaultBrowserPrompt); }));
    ASSERT_TRUE(waitForFrames());
    picture("default-browser");

    auto* title = find("Make Ombrel your default browser?");
    ASSERT_NE(title, nullptr);
    click(*title);  // inside the card, on no control: nothing
    EXPECT_TRUE(showsCard(app::OverlayLayer::defaultBrowserPrompt));

    click(shown("Have it"));
    ASSERT_TRUE(runUntil([&] { return window->model().state().defaultBrowserRefusal.has_value(); }));
    auto* refusal = find(*window->model().state().defaultBrowserRefusal);
    ASSERT_NE(refusal, nullptr) << "the card says the desktop refused";
    EXPECT_TRUE(showsCard(app::OverlayLayer::defaultBrowserPrompt));
    picture("default-browser-refused");

    click(shown("Don't show this message again"));
    EXPECT_FALSE(window->model().state().dontShowDefaultBrowserAgain) << "the text does not toggle";
    Gtk::CheckButton* box = nullptr;
    for (auto* w = find("Don't show this message again")->get_prev_sibling(); w && !box; w = w->get_prev_sibling())
        box = dynamic_cast<Gtk::CheckButton*>(w);
    ASSERT_NE(box, nullptr);
    click(*box);
    ASSERT_TRUE(runUntil([&] { return window->model().state().dontShowDefaultBrowserAgain; }));

    click(shown("Not now"));
    ASSERT_TRUE(runUntil([&] { return !showsCard(app::OverlayLayer::defaultBrowserPrompt); }));
    EXPECT_TRUE(defaults.boolValue("SuppressDefaultBrowserPrompt"));

    // Accepted by the desktop: both schemes go to Ombrel and the card closes.
    registry.refuses = false;
    window->model().scheduleDefaultBrowserOffer([] { return true; });
    ASSERT_TRUE(runUntil([&] { return showsCard(app::OverlayLayer::defaultBrowserPrompt); }));
    click(shown("Have it"));
    ASSERT_TRUE(runUntil([&] { return !showsCard(app::OverlayLayer::defaultBrowserPrompt); }));
    EXPECT_EQ(registry.handlers["http"], "app.ombrel.Ombrel.desktop");
    EXPECT_EQ(registry.handlers["https"], "app.ombrel.Ombrel.desktop");
}

// The update outcomes show as cards in the window; a click beside a card closes it.
TEST_F(RootViewPromptsTest, UpdateCardsShowInTheWindowAndCloseFromBesideThem) {
    openWindow();
    auto& center = platform::NotificationCenter::defaultCenter();
    struct Case {
        const char* name;
        nlohmann::json userInfo;
        app::OverlayLayer layer;
        const char* title;
        const char* text;
    };
    const Case cases[] = {
        {notifications::showUpdateError, {{"error", "Managed by the package manager."}}, app::OverlayLayer::updateError,
         "Update Check Failed", "Managed by the package manager."},
        {notifications::showUpToDate, nlohmann::json::object(), app::OverlayLayer::upToDate, "You're Up to Date",
         "Ombrel is already running the latest version."},
        {notifications::showUpdateAvailable, {{"version", "2.0"}}, app::OverlayLayer::updateAvailable,
         "Update Available", "A new version of Ombrel is available.\nWould you like to download it?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        center.post(c.name, c.userInfo);
        ASSERT_TRUE(runUntil([&] { return showsCard(c.layer); }));
        EXPECT_NE(find(c.title), nullptr);
        EXPECT_NE(find(c.text), nullptr);
        ASSERT_TRUE(waitForFrames());
        picture(std::string("update-") + c.name);
        clickWindow(10, window->get_height() - 10);
        EXPECT_TRUE(runUntil([&] { return !showsCard(c.layer); }));
    }
    // The error card's OK closes it.
    center.post(notifications::showUpdateError, {{"error", "Offline."}});
    ASSERT_TRUE(runUntil([&] { return showsCard(app::OverlayLayer::updateError); }));
    click(shown("OK"));
    EXPECT_TRUE(runUntil([&] { return !showsCard(app::OverlayLayer::updateError); }));
    EXPECT_FALSE(window->model().state().showUpdateErrorMessage);
}

// A website opened in the past shows the historical card with what was closed
// since; "Bring Back This Website" brings it back into the present map.
TEST_F(RootViewPromptsTest, HistoricalCardBringsAClosedWebsiteBack) {
    openWindow();
    auto* graph = viewModel->mindmap();
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(runUntil([&] { return graph->isLoaded.get(); }));
    Page first(*Url::parse("https://kites.example/a"), "Stunt kites");
    SiteNode node({first});
    graph->createNewBranch("Kites", node);
    Page second(*Url::parse("https://kites.example/b"), "Kite lines");
    const Uuid topicId = graph->branches().back().id;
    graph->addSiteNodeToBranch(topicId, SiteNode({second}));
    const Date seen = Date::now();
    ASSERT_TRUE(runUntil([&] { return Date::now() > seen; }));  // the pruning comes after the search saw it
    graph->pruneSiteNode(node.id, false);
    const Date pruned = Date::now();
    ASSERT_TRUE(runUntil([&] { return Date::now() > pruned; }));
    window->model().handleDeletedSearchResult({node.id, topicId, "Stunt kites", first.url, seen});
    ASSERT_TRUE(runUntil([&] { return showsCard(app::OverlayLayer::historicalPrompt); }));
    EXPECT_NE(find("This website was closed"), nullptr);
    EXPECT_NE(find("Stunt kites"), nullptr);
    EXPECT_NE(find("Start New Topic"), nullptr);
    ASSERT_TRUE(waitForFrames());
    picture("historical");
    // Its first action is the default: it has the focus, so Return brings the website
    // back after a search made from the keyboard.
    Gtk::Widget* bringBack = find("Bring Back This Website");
    while (bringBack && !dynamic_cast<Gtk::Button*>(bringBack)) bringBack = bringBack->get_parent();
    ASSERT_NE(bringBack, nullptr);
    EXPECT_TRUE(runUntil([&] { return bringBack->has_focus(); }));

    // Escape closes it; the same search hit brings it back.
    xdotool("key Escape");
    ASSERT_TRUE(runUntil([&] { return !showsCard(app::OverlayLayer::historicalPrompt); }));
    window->model().handleDeletedSearchResult({node.id, topicId, "Stunt kites", first.url, seen});
    ASSERT_TRUE(runUntil([&] { return showsCard(app::OverlayLayer::historicalPrompt); }));

    click(shown("Bring Back This Website"));
    ASSERT_TRUE(runUntil([&] { return !showsCard(app::OverlayLayer::historicalPrompt); }));
    EXPECT_TRUE(window->model().state().isViewingPresent);
    EXPECT_TRUE(runUntil([&] {
        const auto& current = viewModel->currentSiteNode.get();
        return current && !graph->isSiteNodeDeleted(current->id) && current->pages.front().url == first.url;
    }));
}

// The migration card takes no click beside it; a retry with nothing to copy stays
// and says so; "Skip — Start Fresh" closes it for good.
TEST_F(RootViewPromptsTest, MigrationCardRetriesAndSkips) {
    launch();
    viewModel->showMigrationPrompt = true;
    presentWindow();
    viewModel->showSearchModal = false;
    ASSERT_TRUE(runUntil([&] { return window->webView().title() == "Ombrel"; }));
    focusWindow();
    ASSERT_TRUE(runUntil([&] { return showsCard(app::OverlayLayer::migrationPrompt); }));
    ASSERT_TRUE(waitForFrames());
    picture("migration");

    clickWindow(10, window->get_height() - 10);
    EXPECT_TRUE(showsCard(app::OverlayLayer::migrationPrompt));
    click(shown("Retry Migration"));
    ASSERT_TRUE(runUntil([&] { return find("There is no old data to copy any more.") != nullptr; }));
    EXPECT_TRUE(showsCard(app::OverlayLayer::migrationPrompt));
    picture("migration-retry-failed");

    click(shown("Skip — Start Fresh"));
    ASSERT_TRUE(runUntil([&] { return !showsCard(app::OverlayLayer::migrationPrompt); }));
    EXPECT_TRUE(defaults.boolValue("sandbox.dataMigrated"));
}

// A login submitted on a page is offered for saving at the top of the window, and the
// user's "Save" puts it in the secret store for that page's site. What was typed into
// it, and into a card and an address form the page sends next, is nowhere else: not in
// the log, nor in a file of the profile once the program has quit (which writes the
// live page's state).
TEST_F(RootViewPromptsTest, ASubmittedLoginIsOfferedAndSavedFromThePrompt) {
    // Each form goes back to the page itself, so the page the map holds is the one on show.
    const std::string page =
        "<form id='login' action='/' method='post'>"
        "<input id='user' name='username'><input id='pass' type='password' name='password'>"
        "<button type='submit'>Sign in</button></form>"
        "<form id='card' action='/' method='post'><input id='number' name='cardnumber' autocomplete='cc-number'>"
        "<input id='expiry' name='exp' autocomplete='cc-exp'><input id='code' name='cvc' autocomplete='cc-csc'></form>"
        "<form id='address' action='/' method='post'><input id='street' name='street' autocomplete='street-address'>"
        "<input id='postcode' name='postcode' autocomplete='postal-code'>"
        "<input id='email' name='email' type='email' autocomplete='email'></form>";
    std::atomic<int> posts{0};
    test::LocalHttpServer server([&](const test::LocalHttpServer::Request& request) {
        test::LocalHttpServer::Response response;
        if (request.target != "/") {
            response.status = 404;
            return response;
        }
        if (request.method == "POST") ++posts;
        // The page says which of the site's answers it is.
        response.body = "<!doctype html><title>sign in " + std::to_string(posts) + "</title>" + page;
        return response;
    });
    PageStateCache pageStates(dir.path() / "support/PageStateCache");
    PageStateCache::setSharedForTesting(&pageStates);
    struct SharedCacheBack {
        ~SharedCacheBack() { PageStateCache::setSharedForTesting(nullptr); }
    } sharedCacheBack;
    openWindow();
    ProgramsWebViewDelegate programs(*viewModel);
    open(server, "/");
    test::LogCapture log;
    window->webView().evaluateJavaScript(
        "document.getElementById('user').value = 'ada'; document.getElementById('pass').value = 'pw-typed';"
        "document.getElementById('login').requestSubmit(); true");
    ASSERT_TRUE(runUntil([&] { return showsCard(app::OverlayLayer::savePasswordBanner); }));
    ASSERT_NE(find("Save password for 127.0.0.1?"), nullptr);
    ASSERT_NE(find("Username: ada"), nullptr);
    picture("save-password");

    click(shown("Save"));
    ASSERT_TRUE(runUntil([&] { return !showsCard(app::OverlayLayer::savePasswordBanner); }));
    std::optional<std::vector<AutofillCandidate>> saved;
    platform::spawn([&saved]() -> platform::Task<void> {
        auto lookUp = AutofillService::shared().passwordCandidates("127.0.0.1");
        saved = co_await lookUp;
    });
    ASSERT_TRUE(runUntil([&] { return saved.has_value(); }));
    ASSERT_EQ(saved->size(), 1u);
    EXPECT_EQ(saved->front().username, "ada");
    EXPECT_EQ(saved->front().password, "pw-typed");

    // A card and an address, sent in turn from the page that came back.
    const struct {
        const char* form;
        std::vector<std::pair<const char*, const char*>> fields;
    } forms[] = {
        {"card", {{"number", "4111111111111111"}, {"expiry", "11/37"}, {"code", "8524"}}},
        {"address", {{"street", "17 Quillfeather Lane"}, {"postcode", "QX9 4ZZ"}, {"email", "ada@quill.example"}}},
    };
    for (const auto& form : forms) {
        const std::string shown = "sign in " + std::to_string(posts.load());
        ASSERT_TRUE(runUntil([&] { return window->webView().title() == shown && !window->webView().isLoading(); }))
            << form.form << ": " << window->webView().title();
        std::string script;
        for (const auto& [id, value] : form.fields)
            script += "document.getElementById('" + std::string(id) + "').value = '" + value + "';";
        evaluate(script + "document.getElementById('" + form.form + "').requestSubmit(); true");
        const std::string next = "sign in " + std::to_string(posts.load() + 1);
        ASSERT_TRUE(runUntil([&] { return window->webView().title() == next && !window->webView().isLoading(); }))
            << form.form << ": " << window->webView().title();
    }

    // Quitting writes what the program keeps of the live page.
    platform::NotificationCenter::defaultCenter().post(graph_notifications::applicationWillTerminate);
    viewModel->mindmap()->waitForSaveWorker();
    pageStates.waitUntilIdle();
    bool stateWritten = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        stateWritten = stateWritten || entry.path().filename() == "state.bin";
    ASSERT_TRUE(stateWritten) << "the live page's state is written as the program quits";
    const std::vector<std::string> typed = {"pw-typed", "4111111111111111", "11/37",   "11%2F37",
                                            "8524",     "Quillfeather",     "QX9+4ZZ", "QX9 4ZZ",
                                            "ada@quill.example", "ada%40quill.example"};
    for (const auto& line : log.lines())
        for (const auto& text : typed) EXPECT_EQ(line.find(text), std::string::npos) << line;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        for (const auto& text : typed) EXPECT_EQ(bytes.find(text), std::string::npos) << text << " in " << entry.path();
    }
}

// A login saved for a site is listed beside its user field once the field is clicked,
// and a click on it fills both fields of that page; a page on another host that
// forges the focus message, naming the first site, gets no list.
TEST_F(RootViewPromptsTest, ASavedLoginIsListedBesideItsFieldAndAClickFillsBothFields) {
    const std::string loginPage =
        "<!doctype html><title>sign in</title><form action='/done' method='post' style='margin-top:120px'>"
        "<input id='user' name='username' autocomplete='username'>"
        "<input id='pass' type='password' name='password'><button type='submit'>Sign in</button></form>";
    test::LocalHttpServer server(
        sitePages({{"/", loginPage}, {"/other", "<!doctype html><title>other</title><p>another site</p>"}}));
    openWindow();
    ProgramsWebViewDelegate programs(*viewModel);
    ASSERT_TRUE(await(AutofillService::shared().savePasswordCredential("localhost", "ada", "pw 'saved'\\")));
    open(server, "/", "localhost");
    ASSERT_TRUE(runUntil([&] { return evaluate("!!document.getElementById('user')") == true; }));

    clickInPage("#user");
    ASSERT_TRUE(runUntil([&] { return showsCard(app::OverlayLayer::autofillPrompt); }));
    Gtk::Widget& row = shown("ada");
    ASSERT_NE(find("Saved Passwords"), nullptr);
    // Beside the field: below it, from its left edge.
    const auto field = evaluate("(function() { var r = document.getElementById('user').getBoundingClientRect();"
                                "return [r.left, r.bottom]; })()");
    auto* page = pageWidget(*window);
    double pageX = 0, pageY = 0, rowX = 0, rowY = 0;
    ASSERT_TRUE(page->translate_coordinates(*window, 0, 0, pageX, pageY));
    ASSERT_TRUE(row.translate_coordinates(*window, 0, 0, rowX, rowY));
    EXPECT_GT(rowY, pageY + field[1].get<double>());
    EXPECT_NEAR(rowX, pageX + field[0].get<double>(), 16);
    picture("autofill-popover");
    // Placed as it is laid out, not frame after frame: twenty frames with nothing of its
    // own moving place (measure) it only as often as the window lays its overlay out
    // again for something else (the page's view asks now and then).
    Gtk::Widget* up = &row;
    while (up && !dynamic_cast<views::AutofillPromptView*>(up)) up = up->get_parent();
    ASSERT_NE(up, nullptr);
    const auto& popover = *dynamic_cast<views::AutofillPromptView*>(up);
    ASSERT_TRUE(waitForFrames());
    const std::size_t placed = popover.placements();
    EXPECT_GT(placed, 0u);
    ASSERT_TRUE(waitForFrames(20));
    EXPECT_LE(popover.placements() - placed, 5u);

    click(row);
    ASSERT_TRUE(runUntil([&] { return !showsCard(app::OverlayLayer::autofillPrompt); }));
    ASSERT_TRUE(runUntil([&] {
        return evaluate("document.getElementById('user').value + '|' + document.getElementById('pass').value") ==
               "ada|pw 'saved'\\";
    }));

    // Another host naming the first one in its message: the site is the view's own.
    open(server, "/other", "127.0.0.1");
    test::LogCapture log;
    evaluate("window.webkit.messageHandlers.autofillFieldFocused.postMessage({fieldType: 'username', "
             "formType: 'login', rect: {x: 10, y: 10, width: 100, height: 20}, domain: 'localhost', "
             "url: 'http://localhost/'}); true",
             std::string(PageScriptMessageRouter::kIsolatedWorld));
    ASSERT_TRUE(runUntil([&] { return log.contains("No saved passwords for this site"); }));
    ASSERT_TRUE(waitForFrames());
    EXPECT_FALSE(showsCard(app::OverlayLayer::autofillPrompt));
}

// A saved address fills an address form from its banner, a saved card a card form
// (whose number field stands in a frame of another site); the login form offers
// neither, the address form no card; a submitted card and address are offered for
// saving in the prompts' words, and the card is stored once.
TEST_F(RootViewPromptsTest, FormBannersFillTheirOwnFormsAndSubmittedCardsAndAddressesAreOffered) {
    test::LocalHttpServer frameSite(sitePages(
        {{"/pay", "<!doctype html><title>pay</title><input id='number' name='cardnumber' autocomplete='cc-number'>"}}));
    const std::string frameUrl = [&] {
        auto url = frameSite.url("/pay");
        url.replace(url.find("127.0.0.1"), 9, "localhost");
        return url;
    }();
    test::LocalHttpServer server(sitePages({
        {"/login", "<!doctype html><title>login</title><form><input id='user' name='username'>"
                   "<input id='pass' type='password' name='password'></form>"},
        {"/address", "<!doctype html><title>address</title><form id='f' action='/thanks'>"
                     "<input id='name' name='name' autocomplete='name'>"
                     "<input id='street' name='street' autocomplete='address-line1'>"
                     "<input id='city' name='city' autocomplete='address-level2'>"
                     "<input id='zip' name='zip' autocomplete='postal-code'></form>"},
        {"/checkout", "<!doctype html><title>checkout</title><form id='f' action='/thanks'>"
                      "<input id='holder' name='ccname' autocomplete='cc-name'>"
                      "<input id='ccnum' name='ccnumber' autocomplete='cc-number'>"
                      "<select id='month' name='exp-month' autocomplete='cc-exp-month'><option value=''>-</option>"
                      "<option value='6'>June</option><option value='7'>July</option></select>"
                      "<select id='year' name='exp-year' autocomplete='cc-exp-year'><option value=''>-</option>"
                      "<option value='89'>89</option><option value='90'>90</option></select></form>"
                      "<iframe name='stripe-card' src='" + frameUrl + "'></iframe>"},
        {"/thanks", "<!doctype html><title>thanks</title><p>thanks</p>"},
    }));
    openWindow();
    ProgramsWebViewDelegate programs(*viewModel);
    AddressCredential home;
    home.firstName = "Ada";
    home.lastName = "Lovelace";
    home.streetAddress = "12 Analytical Row";
    home.city = "London";
    home.postalCode = "W1";
    ASSERT_TRUE(await(AutofillService::shared().saveAddress(home)));
    CreditCardCredential visa;
    visa.cardholderName = "Ada Lovelace";
    visa.cardNumber = "4111111111111111";
    visa.expirationMonth = 7;
    visa.expirationYear = 2090;
    ASSERT_TRUE(await(AutofillService::shared().saveCreditCard(visa)));

    // The login form: no banner of either kind.
    open(server, "/login");
    {
        test::LogCapture log;
        clickInPage("#user");
        // The logins of the site (a test before may have saved one) are looked up.
        ASSERT_TRUE(runUntil([&] {
            return log.contains("No saved passwords for this site") || log.contains("Showing password autofill prompt");
        }));
        ASSERT_TRUE(waitForFrames());
        EXPECT_FALSE(showsCard(app::OverlayLayer::cardFormBanner));
        EXPECT_FALSE(showsCard(app::OverlayLayer::addressFormBanner));
    }

    // The address form: its banner, and no card.
    open(server, "/address");
    clickInPage("#street");
    ASSERT_TRUE(runUntil([&] { return showsCard(app::OverlayLayer::addressFormBanner); }));
    EXPECT_FALSE(showsCard(app::OverlayLayer::cardFormBanner));
    click(shown("Fill with saved address"));
    click(shown("Ada Lovelace - 12 Analytical Row, London"));
    ASSERT_TRUE(runUntil([&] { return !showsCard(app::OverlayLayer::addressFormBanner); }));
    ASSERT_TRUE(runUntil([&] {
        return evaluate("['name', 'street', 'city', 'zip'].map(function(id) { return document.getElementById(id).value; })"
                        ".join('|')") == "Ada Lovelace|12 Analytical Row|London|W1";
    }));

    // An address not stored yet is offered for saving as it is sent.
    evaluate("document.getElementById('street').value = '1 New Street'; document.getElementById('city').value = '';"
             "document.getElementById('f').requestSubmit(); true");
    ASSERT_TRUE(runUntil([&] { return showsCard(app::OverlayLayer::saveAddressBanner); }));
    EXPECT_NE(find("Save this address?"), nullptr);
    EXPECT_NE(find("1 New Street, "), nullptr);
    click(shown("Not now"));
    ASSERT_TRUE(runUntil([&] { return !showsCard(app::OverlayLayer::saveAddressBanner); }));

    // The card form: its banner; the card goes into the main frame's fields.
    open(server, "/checkout");
    clickInPage("#holder");
    ASSERT_TRUE(runUntil([&] { return showsCard(app::OverlayLayer::cardFormBanner); }));
    EXPECT_FALSE(showsCard(app::OverlayLayer::addressFormBanner));
    click(shown("Fill with saved card"));
    Gtk::Widget& entry = shown("Visa **** **** **** 1111 - 07/90");
    picture("card-banner");
    click(entry);
    ASSERT_TRUE(runUntil([&] {
        return evaluate("['holder', 'ccnum', 'month', 'year'].map(function(id) { return document.getElementById(id).value; })"
                        ".join('|')") == "Ada Lovelace|4111111111111111|7|90";
    }));

    // Another card sent from the form: "Save card ending in …?", stored once for two Saves.
    test::LogCapture log;
    evaluate("document.getElementById('ccnum').value = '5555 5555 5555 4444';"
             "var y = document.getElementById('year'); y.add(new Option('7', '7')); y.value = '7';"
             "document.getElementById('f').requestSubmit(); true");
    ASSERT_TRUE(runUntil([&] { return showsCard(app::OverlayLayer::saveCardBanner); }));
    EXPECT_NE(find("Save card ending in 4444?"), nullptr);
    EXPECT_NE(find("For faster checkout on 127.0.0.1"), nullptr);
    // Two clicks at the button's place (the prompt may be gone by the second).
    Gtk::Widget& save = shown("Save");
    picture("save-card");
    double saveX = 0, saveY = 0;
    ASSERT_TRUE(save.translate_coordinates(*window, save.get_width() / 2.0, save.get_height() / 2.0, saveX, saveY));
    clickWindow(saveX, saveY);
    clickWindow(saveX, saveY);
    ASSERT_TRUE(runUntil([&] { return !showsCard(app::OverlayLayer::saveCardBanner); }));
    const auto cards = await(AutofillService::shared().getCreditCards());
    EXPECT_EQ(std::count_if(cards.begin(), cards.end(), [](const CreditCardCredential& c) { return c.lastFour() == "4444"; }),
              1);
    const auto stored = std::find_if(cards.begin(), cards.end(), [](const auto& c) { return c.lastFour() == "4444"; });
    ASSERT_NE(stored, cards.end());
    EXPECT_EQ(stored->expirationYear, 2027) << "a one-digit year is the card year the user means";
    for (const auto& line : log.standardLinesWithoutIds()) EXPECT_EQ(line.find("5555"), std::string::npos) << line;
}

// A passkey request the page reports refused at once shows the restart banner; it
// stays down after "Dismiss" when the next one comes within the day.
TEST_F(RootViewPromptsTest, APasskeyRefusedAtOnceShowsTheRestartBannerOnceADay) {
    test::LocalHttpServer server(sitePages({{"/", "<!doctype html><title>passkeys</title><p>sign in</p>"}}));
    openWindow();
    ProgramsWebViewDelegate programs(*viewModel);
    open(server, "/");
    // As the page's passkey watch reports it, through the relay into the program's world.
    const std::string world = PageScriptMessageRouter::kIsolatedWorld;
    evaluate("window.webkit.messageHandlers.webauthnHealth.postMessage({elapsedMs: 40}); true", world);
    ASSERT_TRUE(runUntil([&] { return SettingsManager::shared().showPasskeyRestartBanner.get(); }));
    Gtk::Widget* title = nullptr;
    ASSERT_TRUE(runUntil([&] { return (title = find("Passkeys aren't responding")) != nullptr; }));
    auto* banner = title->get_ancestor(GTK_TYPE_REVEALER);
    ASSERT_NE(banner, nullptr);
    // Once it has slid all the way in.
    ASSERT_TRUE(runUntil([&] { return static_cast<Gtk::Revealer*>(banner)->get_child_revealed(); }));
    click(shown("Dismiss"));
    ASSERT_TRUE(runUntil([&] { return !SettingsManager::shared().showPasskeyRestartBanner.get(); }));
    // The second report, and a message after it that shows it has been handled.
    test::LogCapture log;
    evaluate("window.webkit.messageHandlers.webauthnHealth.postMessage({elapsedMs: 40});"
             "window.webkit.messageHandlers.autofillPaymentDetected.postMessage({paymentProvider: 'stripe'}); true",
             world);
    ASSERT_TRUE(runUntil([&] { return log.contains("Payment form detected"); }));
    ASSERT_TRUE(waitForFrames());
    EXPECT_FALSE(SettingsManager::shared().showPasskeyRestartBanner.get());
}
