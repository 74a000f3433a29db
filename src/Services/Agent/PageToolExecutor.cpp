/*
 * Carries out the agent's page tools on the active view of a target held only weakly. execute
 * passes a call to dispatch; tools that work on the page's content then run a script through
 * evaluate, while navigate and back go to the target directly and awaitSettle polls it. They share
 * lastSnapshot_: snapshot fills it, click and type look up refs in it, and its version goes along
 * with the action scripts so that a stale ref can be reported. A page_snapshot therefore has to
 * come before a click or typing. Failures, returned or thrown, end as error results.
 */
#include "Services/Agent/PageToolExecutor.h"

#include "Platform/JavaScriptResult.h"
#include "Platform/Scheduler.h"
#include "Platform/WebView.h"
#include "Services/AI/AIText.h"
#include "Services/Agent/PageToolScripts.h"
#include "Services/Agent/PageToolSpecs.h"
#include "Services/Agent/PageToolTarget.h"
#include "Services/Agent/SubmitClassifier.h"
#include "Services/Agent/SubmitConfirmation.h"
#include "Services/Webviews/PageScriptMessageRouter.h"

#include <nlohmann/json.hpp>

#include <mutex>

namespace ombrel {

using PageToolSpecs::intArg;
using PageToolSpecs::stringArg;
using platform::Task;

namespace {

constexpr const char* kPageToolNoPageForSnapshot = "No page is open — use open_page or page_navigate first.";
constexpr const char* kPageToolNoPageForAction = "No page is open.";
constexpr const char* kPageToolNoSnapshot = "Call page_snapshot first.";
constexpr const char* kPageToolDeclined = "The user declined that action.";

// Gives a returned failure the same wording as a thrown invalidResponse.
std::string pageToolInvalidResponse(const std::string& detail) {
    return AgentBackendError::invalidResponse(detail).what();
}

std::string noElementInSnapshot(std::int64_t ref) {
    return "No element [" + std::to_string(ref) + "] in the latest snapshot — call page_snapshot again.";
}

/// The first of a script's answer, its deadline and the run's cancellation ends the
/// wait; the others then find nothing to answer.
struct FirstScriptAnswer {
    std::mutex mutex;
    std::function<void(platform::JavaScriptResult)> done;

    // Takes `done` out under the lock, so just one caller finds it set, and calls it after the
    // lock is gone, because the callback may resume the waiting coroutine and run its code at
    // once.
    void answer(platform::JavaScriptResult result) {
        std::function<void(platform::JavaScriptResult)> taken;
        {
            std::lock_guard lock(mutex);
            taken = std::move(done);
            // The state of a moved-from std::function is not specified, so it is emptied
            // explicitly for the next caller's test.
            done = nullptr;
        }
        if (taken) taken(std::move(result));
    }
};

/// The page's address for the settle report, as every agent answer carries one.
std::string settleReportAddress(const platform::WebView* view) {
    const auto url = view ? view->url() : std::nullopt;
    return url ? AIText::promptAddress(*url) : std::string();
}

}  // namespace

PageToolExecutor::PageToolExecutor(std::weak_ptr<PageToolTarget> target, std::shared_ptr<SubmitConfirmer> confirmer,
                                   std::optional<Uuid> conversationId, platform::CancellationToken cancel)
    : target_(std::move(target)),
      confirmer_(std::move(confirmer)),
      conversationId_(conversationId),
      cancel_(std::move(cancel)) {}

PageToolExecutor::~PageToolExecutor() = default;

std::vector<AgentToolSpec> PageToolExecutor::toolSpecs() const { return PageToolSpecs::all(); }

// Exceptions from a tool, such as the one PageSnapshotCodec::parse throws for a bad payload,
// become error results here, so the agent gets an answer under the call's id either way.
Task<AgentToolResult> PageToolExecutor::execute(AgentToolCall call) {
    Outcome outcome;
    try {
        // dispatch takes references. `call` lives in this coroutine's frame until dispatch has
        // finished, so they stay valid across its waits.
        auto running = dispatch(call.name, call.input);
        outcome = co_await running;
    } catch (const std::exception& error) {
        outcome = failure(error.what());
    } catch (...) {
        outcome = failure("The page tool failed.");
    }
    co_return AgentToolResult{call.id, std::move(outcome.text), outcome.isError};
}

Task<PageToolExecutor::Outcome> PageToolExecutor::dispatch(const std::string& name, const json& input) {
    if (name == "page_snapshot") co_return co_await snapshot();
    if (name == "page_click") co_return co_await click(input);
    if (name == "page_type") co_return co_await type(input);
    if (name == "page_select") co_return co_await select(input);
    if (name == "page_scroll") co_return co_await scroll(input);
    // navigate and back have nothing to wait for, so they are plain functions and their outcome is
    // returned directly.
    if (name == "page_navigate") co_return navigate(input);
    if (name == "page_back") co_return back();
    if (name == "page_await_settle") co_return co_await awaitSettle(input);
    co_return failure("Unknown page tool: " + name);
}

// ---- Scripts ---------------------------------------------------------------------------

Task<PageToolExecutor::ScriptAnswer> PageToolExecutor::evaluate(std::string script, bool forSnapshot) {
    // The view is looked up anew for each script, so it runs in the one that is active now.
    const auto target = target_.lock();
    const platform::WebViewPtr view = target ? target->activeWebView() : nullptr;
    // A view that shows no address has no page to take a snapshot of yet.
    if (!view || (forSnapshot && !view->url()))
        co_return ScriptAnswer{
            nullptr, pageToolInvalidResponse(forSnapshot ? kPageToolNoPageForSnapshot : kPageToolNoPageForAction)};
    // The view is not kept alive while its page answers: one closed meanwhile, a page
    // that never answers and a cancelled run each end the wait.
    const platform::WeakWebViewPtr weakView = view;
    // Copied, so that the callbacks below hold what they need and never refer to this object.
    const platform::CancellationToken cancel = cancel_;
    auto answering = platform::awaitCallback<platform::JavaScriptResult>(
        [weakView, script = std::move(script), cancel](std::function<void(platform::JavaScriptResult)> done) {
            // Shared by the timer, the cancellation and the script's callback, since each of them
            // may still be around after the wait has ended.
            auto first = std::make_shared<FirstScriptAnswer>();
            first->done = std::move(done);
            auto& scheduler = platform::Scheduler::main();
            // The timer and the cancellation are set up before the script starts, because the
            // script's callback needs both handles to take them down again.
            const auto timer = scheduler.postDelayed(kScriptTimeoutSeconds, [first] {
                first->answer({nullptr, std::string("The page did not answer in time.")});
            });
            const auto cancelled = cancel.onCancel([first] { first->answer({nullptr, std::string("cancelled")}); });
            const auto view = weakView.lock();
            // A run cancelled by now starts no script; the answer is left to the onCancel
            // callback.
            if (cancel.isCancelled()) return;
            if (!view) {
                // The timer stays set on this path and later finds `done` already taken.
                first->answer({nullptr, std::string("The page went away.")});
                return;
            }
            view->evaluateJavaScript(script, std::string(PageScriptMessageRouter::kIsolatedWorld),
                                     [first, timer, cancel, cancelled](platform::JavaScriptResult result) {
                                         // Without these two calls the timer and the token would
                                         // go on holding `first` after the script had answered.
                                         platform::Scheduler::main().cancel(timer);
                                         cancel.removeCallback(cancelled);
                                         first->answer(std::move(result));
                                     });
        });
    platform::JavaScriptResult result = co_await answering;
    if (!result.ok()) co_return ScriptAnswer{nullptr, *result.error};
    co_return ScriptAnswer{std::move(result.value), std::nullopt};
}

// Runs a script and looks for a JSON text with "stale", "notFound" or "error" in it, in that
// order; the first one found makes the failure. An answer with none of them, or one that is no
// JSON object, gives the `success` sentence.
Task<PageToolExecutor::Outcome> PageToolExecutor::runAction(std::string script, std::string success) {
    auto running = evaluate(std::move(script), false);
    const ScriptAnswer answer = co_await running;
    if (answer.failure) co_return failure(*answer.failure);
    if (answer.value.is_string()) {
        const auto outcome = json::parse(answer.value.get<std::string>(), nullptr, false);
        if (outcome.is_object()) {
            const auto flag = [&](const char* key) {
                const auto it = outcome.find(key);
                return it != outcome.end() && it->is_boolean() && it->get<bool>();
            };
            if (flag("stale"))
                co_return failure("That snapshot is stale (the page changed) — call page_snapshot again.");
            if (flag("notFound")) co_return failure("No element with that ref in the current snapshot — re-snapshot.");
            if (const auto error = outcome.find("error"); error != outcome.end() && error->is_string())
                co_return failure(error->get<std::string>());
        }
    }
    co_return Outcome{std::move(success), false};
}

// ---- The tools -------------------------------------------------------------------------

Task<PageToolExecutor::Outcome> PageToolExecutor::snapshot() {
    // `true` makes a view without an address fail at once, with advice to open a page first.
    auto running = evaluate(PageToolScripts::snapshot(), true);
    const ScriptAnswer answer = co_await running;
    if (answer.failure) co_return failure(*answer.failure);
    // An answer that is no string and one that is broken JSON both end as a non-object, so the
    // check below covers the two with one message.
    const json payload =
        answer.value.is_string() ? json::parse(answer.value.get<std::string>(), nullptr, false) : json(nullptr);
    if (!payload.is_object()) co_return failure(pageToolInvalidResponse("Snapshot script returned no data."));
    // May throw. lastSnapshot_ is set only afterwards, so a failed reading leaves the earlier
    // snapshot in use.
    PageSnapshot parsed = PageSnapshotCodec::parse(payload);
    lastSnapshot_ = std::move(parsed);
    co_return Outcome{AIText::untrusted(PageSnapshotCodec::format(*lastSnapshot_)), false};
}

Task<PageToolExecutor::Outcome> PageToolExecutor::click(json input) {
    const auto ref = intArg(input, "ref");
    if (!ref) co_return failure("ref (integer) required");
    const SnapshotElement* element = lastSnapshot_ ? lastSnapshot_->element(*ref) : nullptr;
    if (!element) co_return failure(lastSnapshot_ ? noElementInSnapshot(*ref) : std::string(kPageToolNoSnapshot));
    // A copy, because `element` points into lastSnapshot_, which could be replaced while this
    // coroutine waits for the user.
    const std::string name = element->name;
    // The question comes before the script is built, so a declined click never reaches the page.
    if (SubmitClassifier::isSubmitClass(element->facts())) {
        const std::string tool = "page_click";
        auto asking = confirmSubmit(name, tool);
        if (!co_await asking) co_return failure(kPageToolDeclined);
    }
    // Built apart from the awaited call: GCC keeps the temporaries of an awaited
    // expression in the coroutine's frame and cannot keep the key literals there.
    json args = {{"ref", *ref}, {"expectedVersion", expectedVersion()}};
    // The name is the page's words: one line, no markers.
    auto clicking = runAction(PageToolScripts::click(args), "Clicked \"" + AIText::untrustedTitle(name) + "\".");
    co_return co_await clicking;
}

Task<PageToolExecutor::Outcome> PageToolExecutor::type(json input) {
    const auto ref = intArg(input, "ref");
    const auto text = stringArg(input, "text");
    if (!ref || !text) co_return failure("ref and text required");
    const bool submit = PageToolSpecs::boolArg(input, "submit");
    if (!lastSnapshot_) co_return failure(kPageToolNoSnapshot);
    const SnapshotElement* element = lastSnapshot_->element(*ref);
    if (!element) co_return failure(noElementInSnapshot(*ref));
    // Comes before the submit question, so the user is not asked about typing that would be
    // refused anyway.
    if (element->isPassword)
        co_return failure("I can't type into password fields. Please sign in yourself, then tell me to continue.");
    const std::string name = element->name;
    // Only a submit asks the user; typing alone goes ahead. A field without a name appears in the
    // question as "this field".
    if (submit) {
        const std::string tool = "page_type";
        auto asking = confirmSubmit(name.empty() ? std::string("this field") : name, tool);
        if (!co_await asking) co_return failure(kPageToolDeclined);
    }
    json args = {{"ref", *ref}, {"expectedVersion", expectedVersion()}, {"text", *text}, {"submit", submit}};
    // The answer names the field but does not repeat the text that was typed.
    auto typing =
        runAction(PageToolScripts::type(args), submit ? std::string("Typed and submitted.")
                                                      : "Typed into \"" + AIText::untrustedTitle(name) + "\".");
    co_return co_await typing;
}

Task<PageToolExecutor::Outcome> PageToolExecutor::select(json input) {
    const auto ref = intArg(input, "ref");
    const auto value = stringArg(input, "value");
    // Unlike click and type, this does not look the ref up in the snapshot. A wrong one is left to
    // the script's answer, which runAction reads as stale or notFound.
    if (!ref || !value) co_return failure("ref and value required");
    json args = {{"ref", *ref}, {"expectedVersion", expectedVersion()}, {"value", *value}};
    auto selecting = runAction(PageToolScripts::select(args), "Selected \"" + *value + "\".");
    co_return co_await selecting;
}

Task<PageToolExecutor::Outcome> PageToolExecutor::scroll(json input) {
    // The mode is sent as text in one of three forms: a word, "ref:" with a number, or a plain
    // number. Without a usable `to` it stays "0", the same as for "top".
    std::string mode = "0";
    const auto to = input.is_object() ? input.find("to") : input.end();
    if (to != input.end() && to->is_string()) {
        const auto& word = to->get_ref<const std::string&>();
        mode = word == "top" ? "0" : word;
    } else if (const auto n = to != input.end() ? intArg(*to) : std::nullopt) {
        // A number that is a ref in the last snapshot is taken as that element. With refs 0 to 39,
        // 12 gives "ref:12" while 600 gives "600"; without a snapshot both stay plain numbers.
        mode = lastSnapshot_ && lastSnapshot_->element(*n) ? "ref:" + std::to_string(*n) : std::to_string(*n);
    }
    json args = {{"mode", mode}, {"expectedVersion", expectedVersion()}};
    auto scrolling = runAction(PageToolScripts::scroll(args), "Scrolled.");
    co_return co_await scrolling;
}

PageToolExecutor::Outcome PageToolExecutor::navigate(const json& input) {
    const auto text = stringArg(input, "url");
    // The scheme as written: "HTTP://" is not taken.
    const bool web = text && (text->rfind("http:", 0) == 0 || text->rfind("https:", 0) == 0);
    const auto url = web ? Url::parse(*text) : std::nullopt;
    // An address whose scheme passed but which has no host is refused as well.
    if (!url || url->host().value_or("").empty()) return failure("An absolute http(s) url is required");
    std::optional<Uuid> topic;
    if (const auto id = stringArg(input, "topicId")) topic = Uuid::parse(*id);

    const auto target = target_.lock();
    if (!target) return failure("No page context available.");
    // Checked now, while the agent can still be told; the load itself runs after the answer has
    // gone out.
    if (topic && !target->hasLiveTopic(*topic)) {
        std::string id = topic->toString();
        // toupper is undefined for a negative char, hence the detour through unsigned char.
        for (auto& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return failure("No topic with id " + id + " — create it first, or omit topicId to load in the current topic.");
    }
    // The load starts after this answer, on a later turn of the main loop.
    platform::Scheduler::main().post([weak = target_, address = *url, topic] {
        if (const auto still = weak.lock()) still->navigate(address, topic);
    });
    return {"Navigation to " + url->absoluteString() + " started" + (topic ? " in the requested topic" : "") +
                " — call page_await_settle next.",
            false};
}

PageToolExecutor::Outcome PageToolExecutor::back() {
    const auto target = target_.lock();
    if (!target || !target->canGoBack()) return failure("Nothing to go back to.");
    // Called within this turn, unlike the load in navigate, which is posted.
    target->goBack();
    return {"Went back.", false};
}

Task<PageToolExecutor::Outcome> PageToolExecutor::awaitSettle(json input) {
    const std::int64_t timeoutMs = intArg(input, "timeoutMs").value_or(kDefaultSettleTimeoutMs);
    auto& scheduler = platform::Scheduler::main();
    // A timeout of 0 or less puts the deadline at or before now, so the loop is skipped and the
    // unsettled report comes at once.
    const double deadline = scheduler.monotonicNow() + static_cast<double>(timeoutMs) / 1000.0;
    const auto busy = [this] {
        const auto target = target_.lock();
        // A target that is gone counts as not busy, so the loop does not wait out the deadline for
        // it.
        return target && target->isBusy();
    };
    const auto report = [this](bool settled) {
        const auto target = target_.lock();
        const platform::WebViewPtr view = target ? target->activeWebView() : nullptr;
        json out = settled ? json{{"settled", true},
                                  {"url", settleReportAddress(view.get())},
                                  {"title", AIText::untrustedTitle(view ? view->title() : std::string())}}
                           : json{{"settled", false}, {"timeout", true}, {"url", settleReportAddress(view.get())}};
        // dump would throw on broken UTF-8, which a page's title could bring in; `replace` puts a
        // replacement character there instead.
        return Outcome{AIText::untrusted(out.dump(-1, ' ', false, json::error_handler_t::replace)), false};
    };
    try {
        // A page counts as settled when it is idle twice, kSettleQuietSeconds apart, since one
        // load may end just before the next begins. Being busy at the second look sends it back to
        // polling. The sleeps are not shortened to fit the deadline, so a quiet spell begun before
        // it can still end as settled after it.
        while (scheduler.monotonicNow() < deadline && !cancel_.isCancelled()) {
            if (busy()) {
                co_await platform::sleepFor(kSettlePollSeconds, cancel_);
                continue;
            }
            co_await platform::sleepFor(kSettleQuietSeconds, cancel_);
            if (!busy()) co_return report(true);
            co_await platform::sleepFor(kSettlePollSeconds, cancel_);
        }
    } catch (const platform::CancelledError&) {
    }
    // Reached at the deadline and on cancellation, whether the loop saw it or a sleep threw it.
    // Both are reported as a timeout.
    co_return report(false);
}

// ---- Confirmation and lookups ------------------------------------------------------------

Task<bool> PageToolExecutor::confirmSubmit(std::string name, std::string tool) {
    // Without a confirmer nobody can agree, so the submit counts as declined.
    if (!confirmer_) co_return false;
    auto asking = confirmer_->confirm({std::move(tool), std::move(name), host(), conversationId_});
    co_return co_await asking;
}

std::string PageToolExecutor::host() const {
    const auto target = target_.lock();
    const platform::WebViewPtr view = target ? target->activeWebView() : nullptr;
    const auto url = view ? view->url() : std::nullopt;
    const auto found = url ? url->host() : std::nullopt;
    // A gap anywhere on the way, be it no target, no view, no address or an empty host, ends in
    // "this page", so the question to the user still has a place to name.
    return found && !found->empty() ? *found : "this page";
}

// The page numbers its snapshots from 1, so -1 matches none of them.
std::int64_t PageToolExecutor::expectedVersion() const { return lastSnapshot_ ? lastSnapshot_->version : -1; }

}  // namespace ombrel
