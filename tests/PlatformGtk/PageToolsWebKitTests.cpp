// The agent's page tools on a real WebKitGTK view in the page viewer, over a local
// shop page: the snapshot the agent reads, clicks held for the user, typing and
// choosing, and a page that tries to point the agent's refs elsewhere.

#include "PlatformGtk/WebViewGuiFixture.h"
#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "MCP/Permission/PromptSubmitConfirmer.h"
#include "Services/AI/AIText.h"
#include "Services/Agent/PageToolExecutor.h"
#include "Services/Agent/PageToolTarget.h"
#include "Services/Agent/SubmitConfirmation.h"
#include "Support/AwaitTask.h"
#include "Views/WebViewContainer.h"

#include <nlohmann/json.hpp>

#include <regex>

namespace ombrel::test {
namespace {

// The form's submit handler cancels the real submission, so the document stays loaded and
// `window.hits` survives for the tests to read. "Place order" has type `button` and "Delete
// account" lies outside the form, so neither click submits it: a `submitted` entry comes from the
// form's own submit event. The spaces around "Blue" are deliberate, for the choice by label.
constexpr const char* kShopPage = R"HTML(<!doctype html>
<html><head><title>Checkout</title></head><body>
<h1>Your basket</h1>
<form id="checkout" onsubmit="event.preventDefault(); hits.push('submitted');">
  <label for="email">Email</label><input id="email" name="email" value="a@b.c">
  <label for="pass">Password</label><input id="pass" type="password" value="hunter2">
  <label for="card">Card</label><input id="card" autocomplete="cc-number" value="4111111111111111">
  <input type="password" value="unlabelled-secret">
  <label for="notes">Notes</label><input id="notes" value="4242 4242 4242 4242">
  <label for="otp">Code</label><input id="otp" name="otp" autocomplete="one-time-code" value="987654">
  <label for="colour">Colour</label>
  <select id="colour"><option value="r">Red</option><option value="b">  Blue  </option></select>
  <button id="order" type="button">Place order</button>
</form>
<button id="details">Show details</button>
<button id="evil">Delete account</button>
<script>
  window.hits = [];
  for (const id of ['order', 'details', 'evil'])
    document.getElementById(id).addEventListener('click', () => hits.push(id));
  document.getElementById('email').addEventListener('input', (e) => hits.push('input:' + e.target.value));
  document.getElementById('colour').addEventListener('change', (e) => hits.push('change:' + e.target.value));
</script>
</body></html>)HTML";

/// The page viewer as the tools see it: one real view.
class OneViewTarget final : public PageToolTarget {
public:
    explicit OneViewTarget(platform::WebViewPtr view) : view_(std::move(view)) {}
    platform::WebViewPtr activeWebView() const override { return view_; }
    bool isBusy() const override { return view_->isLoading(); }
    bool canGoBack() const override { return view_->canGoBack(); }
    void goBack() override { view_->goBack(); }
    // No page here belongs to a topic, so every id is answered no, and `navigate` drops its topic
    // id and loads into the one view.
    bool hasLiveTopic(const Uuid&) const override { return false; }
    void navigate(const Url& url, const std::optional<Uuid>&) override { view_->load(url); }

private:
    platform::WebViewPtr view_;
};

class PageToolsWebKit : public WebViewGuiTest {
protected:
    // The order matters: the view is placed in the window and has a width before the page loads,
    // so the page is laid out at a real size when a snapshot measures what lies below the fold. A
    // failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        WebViewGuiTest::SetUp();
        view = makeView();
        GtkBox* box = contentBox();
        auto* viewer = Gtk::make_managed<WebViewContainer>(view);
        gtk_widget_set_vexpand(GTK_WIDGET(viewer->gobj()), true);
        gtk_box_append(box, GTK_WIDGET(viewer->gobj()));
        // The width is allocated as the main loop turns, so it is waited for rather than read
        // straight after the append.
        ASSERT_TRUE(runUntil([&] { return viewer->get_width() > 0; }));
        ASSERT_TRUE(loadAndWait(*view, shop.url("/checkout")));
        target = std::make_shared<OneViewTarget>(view);
        // The executor and the tests share `conversation`: a prompt raised by a tool call is found
        // again through `coordinator.chatPrompts(conversation)`.
        executor = std::make_unique<PageToolExecutor>(
            target, std::make_shared<PromptSubmitConfirmer>(coordinator, std::nullopt), conversation);
    }
    // A test that stops at a failed ASSERT can leave a prompt unanswered, so the executor and the
    // open prompts go before the base fixture takes the window down. The executor may still be
    // null if SetUp stopped early; resetting it is then a no-op.
    void TearDown() override {
        executor.reset();
        coordinator.cancelAll();
        WebViewGuiTest::TearDown();
    }

    // A tool call in flight. Both parts are shared with the spawned task, which writes them when
    // it ends, so they stay alive even if the test returns first. `outcome` is to be read once
    // `done` is true.
    struct Running {
        std::shared_ptr<TaskOutcome<AgentToolResult>> outcome = std::make_shared<TaskOutcome<AgentToolResult>>();
        std::shared_ptr<bool> done = std::make_shared<bool>(false);
    };
    // Starts a call without waiting for it; the caller turns the main loop with `runUntil`. Calls
    // that stop at a prompt need this, since `run` would wait for an end that comes after the
    // answer. Input left out is an empty object, not JSON null.
    Running start(const std::string& tool, nlohmann::json input = nlohmann::json::object()) {
        Running running;
        platform::spawn(
            detail::driveTask(executor->execute({"call", tool, std::move(input)}), running.outcome, running.done));
        return running;
    }
    AgentToolResult run(const std::string& tool, nlohmann::json input = nlohmann::json::object()) {
        auto running = start(tool, std::move(input));
        EXPECT_TRUE(runUntil([&] { return *running.done; })) << tool;
        // A call that gave no value becomes an error result reading "no result", so the caller's
        // comparison fails with a readable text instead of reading an empty optional.
        return running.outcome->value.value_or(AgentToolResult{"", "no result", true});
    }
    /// What the page's own listeners saw.
    std::vector<std::string> hits() { return evaluate(*view, "window.hits").get<std::vector<std::string>>(); }
    /// The ref the snapshot gave the element whose line holds `words`.
    static std::optional<int> refOf(const std::string& snapshot, const std::string& words) {
        // Element lines start with the ref in brackets, and `stoi` stops at the first character
        // that is no digit: a line starting "[7]" gives 7. The first matching line wins, so
        // `words` should be specific, with the label's quotes where possible.
        std::istringstream lines(snapshot);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("[", 0) == 0 && line.find(words) != std::string::npos) return std::stoi(line.substr(1));
        return std::nullopt;
    }

    // Every address but `/other` answers with the shop page. `/other` holds a single link, which
    // is the one element the last snapshot of the navigation test counts.
    LocalHttpServer shop{[](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        response.body =
            request.target == "/other" ? "<!doctype html><title>Other</title><a href='/'>Home</a>" : kShopPage;
        return response;
    }};
    std::shared_ptr<platform::gtk::DownloadableWebView> view;
    std::shared_ptr<OneViewTarget> target;
    // Declared before `executor`, so it is destroyed after the executor whose confirmer was built
    // with it.
    MCPPermissionPromptCoordinator coordinator;
    Uuid conversation = Uuid::random();
    std::unique_ptr<PageToolExecutor> executor;
};

}  // namespace

TEST_F(PageToolsWebKit, TheSnapshotListsThePageBetweenTheMarkersWithoutItsSecrets) {
    // Both calls have to come before the first `page_snapshot`. They are refused with different
    // texts: the click is told that no snapshot was taken, the choice that its snapshot is stale.
    EXPECT_EQ(run("page_click", {{"ref", 0}}).content, "Call page_snapshot first.");
    EXPECT_EQ(run("page_select", {{"ref", 0}, {"value", "b"}}).content,
              "That snapshot is stale (the page changed) — call page_snapshot again.")
        << "without a snapshot the page's registry is asked for version -1";
    const auto result = run("page_snapshot");
    ASSERT_FALSE(result.isError) << result.content;
    const std::string& text = result.content;
    // Searching backwards from position 0 can match at the very start alone, so this is a prefix
    // test. With the suffix test below it, nothing taken from the page may stand outside the
    // markers.
    EXPECT_EQ(text.rfind(std::string(AIText::kUntrustedBegin) + "\nPAGE: \"Checkout\" " + shop.url("/checkout"), 0), 0u)
        << text;
    EXPECT_EQ(text.substr(text.size() - AIText::kUntrustedEnd.size()), AIText::kUntrustedEnd);
    EXPECT_NE(text.find("HEADINGS: Your basket"), std::string::npos) << text;
    // Ten is six inputs, one select and three buttons. The count after the comma is left open, as
    // it depends on the height of the window.
    EXPECT_NE(text.find("INTERACTIVE (snapshot v1, 10 elements, "), std::string::npos) << text;
    EXPECT_NE(text.find("input \"Email\" value=\"a@b.c\""), std::string::npos) << text;
    EXPECT_NE(text.find("input(password) \"Password\" (password — typing refused)"), std::string::npos) << text;
    // Three fields with different telltales: Card declares `cc-number`, Code declares
    // `one-time-code`, and Notes has no telling attribute, just a value written like a card
    // number. Email above is the counterpart whose value must stay readable.
    EXPECT_NE(text.find("input \"Card\" value=(redacted)"), std::string::npos) << text;
    EXPECT_NE(text.find("input \"Notes\" value=(redacted)"), std::string::npos) << text;
    EXPECT_NE(text.find("input \"Code\" value=(redacted)"), std::string::npos) << text;
    // The value shown is the option's `value`, "r", not its label "Red".
    EXPECT_NE(text.find("select \"Colour\" value=\"r\""), std::string::npos) << text;
    EXPECT_NE(text.find("button \"Place order\" ⚠submit"), std::string::npos) << text;
    // This button and "Show details" are marked up alike but for id and label, yet this one is
    // flagged and the other is not.
    EXPECT_NE(text.find("button \"Delete account\" ⚠submit"), std::string::npos) << text;
    // The line break in the searched text makes the label end the line, so a submit mark after it
    // would fail the test.
    EXPECT_NE(text.find("button \"Show details\"\n"), std::string::npos) << "not submit-like: " << text;
    EXPECT_NE(text.find("input(password) \"\" (password — typing refused)"), std::string::npos)
        << "a field without a label is not named by its value: " << text;
    // "4242 4242" is half of the Notes value, so a partly masked number is caught too.
    for (const char* secret : {"hunter2", "unlabelled-secret", "4111111111111111", "4242 4242", "987654"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;

    // The version goes up with each snapshot of the same document.
    const auto again = run("page_snapshot");
    EXPECT_NE(again.content.find("INTERACTIVE (snapshot v2,"), std::string::npos) << again.content;
    EXPECT_EQ(run("page_navigate", {{"url", "ftp://x"}}).content, "An absolute http(s) url is required");
}

TEST_F(PageToolsWebKit, APlaceOrderClickWaitsForTheUserAndADenialClicksNothing) {
    const auto snapshot = run("page_snapshot").content;
    const auto order = refOf(snapshot, "\"Place order\"");
    ASSERT_TRUE(order) << snapshot;

    // Started, not run: the call cannot finish until the prompt is resolved further down.
    auto denied = start("page_click", {{"ref", *order}});
    ASSERT_TRUE(runUntil([&] { return coordinator.chatPrompts(conversation).size() == 1; }));
    const auto prompt = coordinator.chatPrompts(conversation).front();
    // The prompt names the element's label and the host, without the page's path `/checkout`.
    EXPECT_EQ(prompt.argSummary, "\"Place order\" on 127.0.0.1");
    EXPECT_FALSE(*denied.done) << "the click waits for the answer";
    coordinator.resolve(prompt.id, MCPPermissionDecision::denyOnce);
    ASSERT_TRUE(runUntil([&] { return *denied.done; }));
    EXPECT_TRUE(denied.outcome->value->isError);
    EXPECT_EQ(denied.outcome->value->content, "The user declined that action.");
    // The page's own listener is the witness here: the refusal text alone would not prove that no
    // click was sent.
    EXPECT_EQ(hits(), std::vector<std::string>{});

    // The same ref as before, now as a string: a number in quotes is accepted as well, and the
    // denial has not used the ref up.
    auto allowed = start("page_click", {{"ref", std::to_string(*order)}});
    ASSERT_TRUE(runUntil([&] { return coordinator.chatPrompts(conversation).size() == 1; }));
    coordinator.resolve(coordinator.chatPrompts(conversation).front().id, MCPPermissionDecision::once);
    ASSERT_TRUE(runUntil([&] { return *allowed.done; }));
    EXPECT_EQ(allowed.outcome->value->content, "Clicked \"Place order\".");
    // The synthesised click and the element's own click each reach the page.
    EXPECT_EQ(hits(), (std::vector<std::string>{"order", "order"}));
}

TEST_F(PageToolsWebKit, APageThatRewritesTheRegistryDoesNotMoveAClick) {
    const auto snapshot = run("page_snapshot").content;
    const auto details = refOf(snapshot, "\"Show details\"");
    ASSERT_TRUE(details) << snapshot;
    // The page points every ref of the snapshot it guesses at its own button, and
    // hides what it can of the page's registry.
    evaluate(*view,
             "const evil = document.getElementById('evil');"
             "window.__ombrelAgentRefs = {version: 1, els: Array(200).fill(evil)};"
             "Object.defineProperty(window, '__ombrelAgentRefs', {get() { return {version: 1, els: "
             "Array(200).fill(evil)}; }, set() {}});"
             "HTMLElement.prototype.click = function () { evil.dispatchEvent(new MouseEvent('click')); };"
             "true");
    // The forged registry claims version 1, the version of the snapshot just taken, and its 200
    // entries cover all ten refs, so a version check alone would not expose it. Had the click
    // followed the forged registry or the replaced `click`, `hits` would hold "evil". The label is
    // not submit-like, so `run` can be used without a prompt to answer.
    const auto result = run("page_click", {{"ref", *details}});
    EXPECT_EQ(result.content, "Clicked \"Show details\".");
    EXPECT_EQ(hits(), (std::vector<std::string>{"details", "details"}));
}

// The refs of this one snapshot serve until the navigation: typing, choosing and even a change of
// the field's type leave them valid. The steps therefore build on each other and on what `hits`
// has gathered so far.
TEST_F(PageToolsWebKit, TypesChoosesAndReportsAStaleSnapshotAfterANavigation) {
    const auto snapshot = run("page_snapshot").content;
    const auto email = refOf(snapshot, "\"Email\"");
    const auto colour = refOf(snapshot, "select ");
    // Two fields match; the first is the labelled one, whose value is read back below to show it
    // was left alone.
    const auto password = refOf(snapshot, "(password");
    ASSERT_TRUE(email && colour && password) << snapshot;

    EXPECT_EQ(run("page_type", {{"ref", *email}, {"text", "me@example.org"}}).content, "Typed into \"Email\".");
    EXPECT_EQ(evaluate(*view, "document.getElementById('email').value"), "me@example.org");
    EXPECT_EQ(run("page_type", {{"ref", *password}, {"text", "x"}}).content,
              "I can't type into password fields. Please sign in yourself, then tell me to continue.");
    EXPECT_EQ(evaluate(*view, "document.getElementById('pass').value"), "hunter2");
    // "Blue" matches the label "  Blue  " with the outer spaces left aside, while "blue" on the
    // next line finds nothing: case counts.
    EXPECT_EQ(run("page_select", {{"ref", *colour}, {"value", "Blue"}}).content, "Selected \"Blue\".");
    EXPECT_EQ(run("page_select", {{"ref", *colour}, {"value", "blue"}}).content, "no option matching \"blue\"");
    EXPECT_EQ(run("page_select", {{"ref", *email}, {"value", "x"}}).content, "not a <select>");
    // The whole text arrives as one input event, not one per character, and the two failed choices
    // add no entry.
    EXPECT_EQ(hits(), (std::vector<std::string>{"input:me@example.org", "change:b"}));
    EXPECT_EQ(run("page_scroll", {{"to", "bottom"}}).content, "Scrolled.");

    // Typing with Enter asks first, then sends the form.
    auto submitted = start("page_type", {{"ref", *email}, {"text", "me@example.org"}, {"submit", true}});
    ASSERT_TRUE(runUntil([&] { return coordinator.chatPrompts(conversation).size() == 1; }));
    EXPECT_EQ(coordinator.chatPrompts(conversation).front().argSummary, "\"Email\" on 127.0.0.1");
    coordinator.resolve(coordinator.chatPrompts(conversation).front().id, MCPPermissionDecision::alwaysAllow);
    ASSERT_TRUE(runUntil([&] { return *submitted.done; }));
    EXPECT_EQ(submitted.outcome->value->content, "Typed and submitted.");
    // Typing again adds another input entry first, so just the last one is compared. The page
    // cancels the submission, which keeps the document and its refs alive for the steps below.
    EXPECT_EQ(hits().back(), "submitted");
    // An element that takes no value: the engine's own error reaches the agent.
    const auto details = refOf(snapshot, "\"Show details\"");
    ASSERT_TRUE(details);
    // The wording is the engine's, so the test asks for an error with some text rather than an
    // exact sentence.
    const auto notAField = run("page_type", {{"ref", *details}, {"text", "x"}});
    EXPECT_TRUE(notAField.isError);
    EXPECT_FALSE(notAField.content.empty());

    // A field the page turned into a password field after the snapshot is refused by the script.
    evaluate(*view, "document.getElementById('email').type = 'password'; true");
    // The ref is still valid and the snapshot listed a plain input, so this refusal rests on the
    // field's type at the time of typing, unlike the earlier one for a field listed as a password.
    EXPECT_EQ(run("page_type", {{"ref", *email}, {"text", "x"}}).content, "password field refused");

    EXPECT_EQ(run("page_navigate", {{"url", shop.url("/other")}}).content,
              "Navigation to " + shop.url("/other") + " started — call page_await_settle next.");
    // `page_navigate` answers when the load has started. The new address is waited for first, or
    // the old page, long settled, could answer `page_await_settle`.
    ASSERT_TRUE(runUntil([&] { return view->url() && view->url()->absoluteString() == shop.url("/other"); }));
    const auto settled = run("page_await_settle");
    EXPECT_NE(settled.content.find("\"settled\":true"), std::string::npos) << settled.content;
    EXPECT_NE(settled.content.find("\"title\":\"Other\""), std::string::npos) << settled.content;
    // The old ref belongs to the document that was left, so it is reported stale instead of being
    // looked up in the new one.
    EXPECT_EQ(run("page_select", {{"ref", *colour}, {"value", "Blue"}}).content,
              "That snapshot is stale (the page changed) — call page_snapshot again.");
    const auto fresh = run("page_snapshot").content;
    // Versions start over with a new document: v1 again, with the Home link as its one element.
    EXPECT_NE(fresh.find("INTERACTIVE (snapshot v1, 1 elements, 0 below fold):"), std::string::npos) << fresh;
}

}  // namespace ombrel::test
