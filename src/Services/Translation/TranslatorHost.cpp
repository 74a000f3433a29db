/*
 * Runs the translation engine in a web view and turns its messages into awaited replies. `prepare`
 * builds the view and waits for "ready", `loadModels` waits for "modelsLoaded", and `translate`
 * for a "result" with its request id. Each wait parks a callback in its own slot and arms the one
 * shared deadline; `handleBridgeMessage`, a timeout, a cancellation or `teardown` then fills the
 * slot. Calls must come in that order, since loading and translating throw `notReady` on an engine
 * that isn't ready.
 */
#include "Services/Translation/TranslatorHost.h"

#include "Platform/JavaScriptResult.h"
#include "Platform/Log.h"
#include "Platform/ThreadCheck.h"
#include "Platform/UnicodeText.h"
#include "Platform/Url.h"
#include "Platform/UserContent.h"
#include "Platform/Uuid.h"
#include "Platform/WebViewPlatform.h"
#include "Services/Translation/TranslatorSchemeHandler.h"
#include "Services/Webviews/WebViewFactory.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

namespace ombrel::translation {

namespace {

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Identifies a model set by pair, file names and order, for example
// "deen:model.bin|lex.bin|vocab.spm", with ";" between sets. The same models in another order give
// another signature and are loaded again.
std::string signatureOf(const std::vector<TranslatorHost::ModelFiles>& modelSets) {
    std::string signature;
    for (const auto& files : modelSets) {
        if (!signature.empty()) signature += ";";
        signature += files.pair + ":" + files.model + "|" + files.lex + "|";
        for (std::size_t i = 0; i < files.vocab.size(); ++i) signature += (i ? "," : "") + files.vocab[i];
    }
    return signature;
}

}  // namespace

TranslatorHost::TranslatorHost(Options options) : options_(std::move(options)) {}

TranslatorHost::~TranslatorHost() {
    // Expires the tokens first, so a callback that is still queued finds the host gone before it
    // touches a member.
    alive_.reset();
    teardown();
}

// Sorts files by name alone, ignoring case but keeping the original spelling. The vocabulary test
// comes first, so a name with both "vocab" and "lex" is a vocabulary. Vocabularies add up in
// order, while a second lex or model file replaces the first. A name that matches no test is taken
// as the model.
TranslatorHost::ModelFiles TranslatorHost::modelFilesFor(const ModelLoad& load) {
    ModelFiles files{load.pair, "", "", {}};
    for (const auto& name : load.files) {
        const std::string lower = unicode::lowercased(name);
        if (lower.find("vocab") != std::string::npos || endsWith(lower, ".spm"))
            files.vocab.push_back(name);
        else if (lower.find("lex") != std::string::npos)
            files.lex = name;
        else
            files.model = name;
    }
    return files;
}

std::string TranslatorHost::encodeModelFiles(const std::vector<ModelFiles>& modelSets) {
    nlohmann::json models = nlohmann::json::array();
    for (const auto& files : modelSets)
        models.push_back({{"pair", files.pair}, {"model", files.model}, {"lex", files.lex}, {"vocab", files.vocab}});
    return nlohmann::json{{"models", models}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// JSON string syntax serves as a JavaScript literal, quotes included: a"b becomes "a\"b".
// Non-ASCII characters are escaped, so the script's source stays plain ASCII.
std::string TranslatorHost::jsString(const std::string& text) {
    std::string literal = nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    return literal;
}

void TranslatorHost::buildWebView() {
    platform::WebViewPlatform* engine = options_.platform ? options_.platform : WebViewFactory::shared().platform();
    // Leaves `webView_` empty, which `prepare` reports as `notReady`.
    if (!engine) return;
    platform::WebViewConfiguration configuration;
    configuration.dataStore = options_.dataStore ? options_.dataStore : engine->ephemeralDataStore();
    configuration.preferences = std::make_shared<platform::WebViewPreferences>();
    configuration.userContent = std::make_shared<platform::UserContent>();
    configuration.userContent->addScriptMessageHandler(
        kBridge, std::nullopt,
        [alive = alive_.token(), this](platform::WebView& sender, const nlohmann::json& body) {
            // `alive` is tested before `this` is used. The sender check drops messages from a view
            // that has since been replaced.
            if (alive.expired() || &sender != webView_.get()) return;
            handleBridgeMessage(body);
        },
        platform::ScriptMessageLimits{kMaxMessageBytes, 50, 200});
    configuration.urlSchemeHandlers[TranslatorSchemeHandler::kScheme] =
        std::make_shared<TranslatorSchemeHandler>(options_.modelsDirectory, options_.engineDirectory);
    webView_ = engine->makeWebView(configuration);
}

void TranslatorHost::resume(Resume& slot, Reply reply) {
    if (!slot) return;
    // The slot is emptied before the callback runs, so a reply can't be delivered twice and a
    // callback parked meanwhile isn't wiped.
    auto done = std::move(slot);
    slot = nullptr;
    done(std::move(reply));
}

// An empty slot returns before the timer is touched, so a stray message doesn't stop the deadline
// of another operation.
void TranslatorHost::resumeSlot(Resume& slot, Reply reply) {
    if (!slot) return;
    // The slot is recognised by its address. Clearing the id makes a late "result" for this
    // request fail the id check.
    if (&slot == &translateCont_) pendingRequestId_.reset();
    timeout_.cancel();
    resume(slot, std::move(reply));
}

// There is one timer for all three waits; arming it again replaces the earlier deadline.
void TranslatorHost::armTimeout() {
    timeout_ = platform::ScopedTimer(platform::Scheduler::main(),
                                     platform::Scheduler::main().postDelayed(kDeadlineSeconds, [this, alive = alive_.token()] {
                                         if (!alive.expired()) fireTimeout();
                                     }));
}

// Tells one waiter that time ran out, looking at translate, then load, then ready. `teardown`
// answers any other waiter with `cancelled` and drops the engine, so the next use has to start
// with `prepare`.
void TranslatorHost::fireTimeout() {
    platform::logLine("❌ TranslatorHost: await timed out — tearing down");
    const Reply timedOut{TranslatorError(TranslatorError::Kind::timedOut, "the translation engine did not answer"), {}};
    if (translateCont_)
        resumeSlot(translateCont_, timedOut);
    else if (loadCont_)
        resumeSlot(loadCont_, timedOut);
    else if (readyCont_)
        resumeSlot(readyCont_, timedOut);
    teardown();
}

// May be called with no view or no waiter. The view, signature and request id are cleared before
// any waiter is answered, so a resumed caller finds the host already closed. The timer is
// cancelled here as well, which is why plain `resume` is enough below.
void TranslatorHost::teardown() {
    const bool had = webView_ != nullptr;
    engineReady_ = false;
    if (had) platform::logLine("🌐 TranslatorHost: teardown");
    timeout_.cancel();
    if (webView_) {
        webView_->stopLoading();
        webView_->configuration().userContent->removeScriptMessageHandler(kBridge);
    }
    webView_.reset();
    loadedSignature_.reset();
    pendingRequestId_.reset();
    const Reply cancelled{TranslatorError(TranslatorError::Kind::cancelled, "the translation engine was closed"), {}};
    resume(readyCont_, cancelled);
    resume(loadCont_, cancelled);
    resume(translateCont_, cancelled);
}

// A script error is just logged. The waiting operation isn't told and ends by a message from the
// page or at the deadline.
void TranslatorHost::eval(const std::string& script) {
    if (!webView_) return;
    webView_->evaluateJavaScript(script, [](const platform::JavaScriptResult& result) {
        if (!result.ok()) platform::logLine("❌ TranslatorHost: evaluateJavaScript error: " + *result.error);
    });
}

platform::Task<bool> TranslatorHost::prepare() {
    OMBREL_ASSERT_MAIN_THREAD();
    if (webView_) {
        if (engineReady_) co_return true;
        // A view that exists but isn't ready belongs to an unfinished start; its waiter gets
        // `cancelled` and the start begins afresh.
        teardown();
    }
    buildWebView();
    if (!webView_) throw TranslatorError(TranslatorError::Kind::notReady, "no web engine");
    platform::logLine("🌐 TranslatorHost: preparing (loading translator.html)");
    auto ready = platform::awaitCallback<Reply>([this](Resume done) {
        // The slot and the deadline are in place before the load starts, so "ready" can't arrive
        // unawaited. If the page address doesn't parse, nothing is loaded and the deadline ends
        // the wait.
        readyCont_ = std::move(done);
        armTimeout();
        if (auto url = Url::parse(options_.pageURL); url && webView_) webView_->load(*url, 60);
    });
    const Reply reply = co_await ready;
    if (reply.error) throw *reply.error;
    platform::logLine("🌐 TranslatorHost: engine ready");
    co_return true;
}

platform::Task<bool> TranslatorHost::loadModels(std::vector<ModelLoad> models) {
    if (!isReady()) throw TranslatorError(TranslatorError::Kind::notReady, "the translation engine is not ready");
    std::vector<ModelFiles> modelSets;
    for (const auto& load : models) modelSets.push_back(modelFilesFor(load));
    const std::string signature = signatureOf(modelSets);
    if (loadedSignature_ == signature) {
        platform::logLine("🌐 TranslatorHost: model set unchanged — skipping reload");
        co_return true;
    }
    // The model list is encoded twice, as JSON and then as a string literal, so the page function
    // receives a string. The closing `0` makes the script evaluate to a plain number whatever the
    // call returns.
    const std::string script = "window.__ombrelLoadModels(" + jsString(encodeModelFiles(modelSets)) + "); 0";
    platform::logLine("🌐 TranslatorHost: loading " + std::to_string(modelSets.size()) + " model(s): " + signature);
    const auto started = std::chrono::steady_clock::now();
    auto loaded = platform::awaitCallback<Reply>([this, script](Resume done) {
        loadCont_ = std::move(done);
        armTimeout();
        eval(script);
    });
    const Reply reply = co_await loaded;
    if (reply.error) throw *reply.error;
    // Recorded after the engine has confirmed, so a set whose loading failed isn't taken for
    // loaded on the next try.
    loadedSignature_ = signature;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    platform::logLine("🌐 TranslatorHost: models loaded in " + std::to_string(static_cast<long long>(ms)) + "ms");
    co_return true;
}

platform::Task<std::vector<std::string>> TranslatorHost::translate(std::vector<std::string> texts,
                                                                   platform::CancellationToken token) {
    if (!isReady()) throw TranslatorError(TranslatorError::Kind::notReady, "the translation engine is not ready");
    // A new request would overwrite a parked callback, so it is refused while any of the three
    // slots is taken.
    if (translateCont_ || readyCont_ || loadCont_)
        throw TranslatorError(TranslatorError::Kind::busy, "the translation engine is busy");
    // Comes after the ready and busy checks, so even an empty batch throws on an engine that is
    // unready or busy.
    if (texts.empty()) co_return std::vector<std::string>{};
    token.throwIfCancelled();
    const std::string requestId = Uuid::random().toString();
    pendingRequestId_ = requestId;
    const std::string textsJson = nlohmann::json(texts).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string script = "window.__ombrelTranslate(" + jsString(requestId) + ", " + jsString(textsJson) + "); 0";
    const auto started = std::chrono::steady_clock::now();
    std::size_t cancelCallback = 0;
    auto translated = platform::awaitCallback<Reply>([&, this](Resume done) {
        translateCont_ = std::move(done);
        armTimeout();
        // A caller that gives up is answered at once; the page's late answer no longer
        // matches the pending id and is dropped.
        cancelCallback = token.onCancel([this, alive = alive_.token(), requestId] {
            // Posting moves the reply to a later turn of the main scheduler, out of the cancelling
            // call. By then the request may have finished or another may have begun; comparing ids
            // leaves those untouched.
            platform::Scheduler::main().post([this, alive, requestId] {
                if (alive.expired() || pendingRequestId_ != requestId) return;
                resumeSlot(translateCont_, {TranslatorError(TranslatorError::Kind::cancelled, "cancelled"), {}});
            });
        });
        eval(script);
    });
    Reply reply = co_await translated;
    // Removed before the error check, so a failed reply also leaves no callback behind on the
    // token.
    token.removeCallback(cancelCallback);
    if (reply.error) throw *reply.error;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    const std::size_t words = wordCount(texts);
    char line[160];
    // The test on `ms` avoids dividing by zero. As an example, 300 words in 1500 ms are logged as
    // 200 words/sec.
    std::snprintf(line, sizeof line, "🌐 TranslatorHost: chunk of %zu translated in %.0fms (%.0f words/sec)", texts.size(), ms,
                  ms > 0 ? static_cast<double>(words) / (ms / 1000) : 0.0);
    platform::logLine(line);
    co_return std::move(reply.texts);
}

// Messages with an unexpected shape or an unknown type are ignored. The waiting operation then
// goes on waiting until a proper message, a cancellation or the deadline.
void TranslatorHost::handleBridgeMessage(const nlohmann::json& body) {
    if (!body.is_object() || !body.contains("type") || !body["type"].is_string()) return;
    const std::string type = body["type"].get<std::string>();
    if (type == "ready") {
        engineReady_ = true;
        resumeSlot(readyCont_, {});
    } else if (type == "modelsLoaded") {
        resumeSlot(loadCont_, {});
    } else if (type == "result") {
        // The id must match the pending one, so an answer to a request that was cancelled can't
        // complete the one after it.
        if (!body.contains("requestId") || !body["requestId"].is_string() || !pendingRequestId_ ||
            body["requestId"].get<std::string>() != *pendingRequestId_)
            return;
        const auto& texts = body.contains("texts") ? body["texts"] : nlohmann::json();
        // Every entry is checked to be a string first, because the conversion to a string vector
        // throws on other types.
        if (!texts.is_array() || !std::all_of(texts.begin(), texts.end(), [](const auto& t) { return t.is_string(); }))
            return;
        resumeSlot(translateCont_, {std::nullopt, texts.get<std::vector<std::string>>()});
    } else if (type == "error") {
        std::string message = body.contains("message") && body["message"].is_string()
                                  ? body["message"].get<std::string>().substr(0, 500)
                                  : std::string("unknown engine error");
        platform::logLine("❌ TranslatorHost: engine error: " + message);
        const Reply failed{TranslatorError(TranslatorError::Kind::engine, message), {}};
        // An error that names the pending request goes to the translation. Otherwise it goes to a
        // waiting load, then to a waiting start, and with neither it is just logged.
        if (body.contains("requestId") && body["requestId"].is_string() && pendingRequestId_ &&
            body["requestId"].get<std::string>() == *pendingRequestId_ && translateCont_)
            resumeSlot(translateCont_, failed);
        else if (loadCont_)
            resumeSlot(loadCont_, failed);
        else if (readyCont_)
            resumeSlot(readyCont_, failed);
    }
}

}  // namespace ombrel::translation
