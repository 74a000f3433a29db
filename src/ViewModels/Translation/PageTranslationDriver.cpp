/*
 * Translates the page on show and puts its original text back on request. It follows the shown web
 * view, detects the language shortly after a load, and starts a run when the user toggles
 * translation or when the site's earlier choice still applies. A run extracts the page's texts by
 * script, sends them through the cache and a translator, and writes the answers back by class as
 * they arrive. Each run carries a number compared with runToken_, so answers of a run that was
 * replaced or cancelled no longer reach the page. The observables isTranslating, isTranslated and
 * modelDownload show the progress, and failureNotice carries the message when a run ends without a
 * translation.
 */
#include "ViewModels/Translation/PageTranslationDriver.h"

#include "Platform/JavaScriptResult.h"
#include "Platform/LanguageDetection.h"
#include "Platform/Log.h"
#include "Platform/SiteIdentity.h"
#include "Platform/ThreadCheck.h"
#include "Services/Translation/ModelStore.h"
#include "Services/Translation/PageTranslationScripts.h"
#include "Services/Translation/SystemTranslationService.h"
#include "Services/Translation/TranslationCache.h"
#include "Services/Translation/TranslationOrdering.h"
#include "Services/Translation/TranslationService.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace ombrel {

namespace {

namespace page_scripts = translation::page_scripts;

std::string nameOf(const std::string& code) { return platform::language_detection::displayName(code); }

// Looks the shared service up on each call instead of holding it, so the driver can be built
// before the service exists. Without a service the pair has no model, the download size is 0 and
// there is no progress to watch, while a translation throws.
PageTranslationDriver::Translator bergamotTranslator() {
    PageTranslationDriver::Translator translator;
    translator.canTranslate = [](std::string from, std::string to) -> platform::Task<translation::PairSupport> {
        auto* service = translation::BergamotTranslationService::shared();
        if (!service) co_return translation::PairSupport::noModel;
        auto asking = service->canTranslate(std::move(from), std::move(to));
        co_return co_await asking;
    };
    translator.translate = [](std::vector<std::string> texts, std::string from, std::string to,
                              PageTranslationDriver::Progress onProgress,
                              platform::CancellationToken token) -> platform::Task<std::vector<std::string>> {
        auto* service = translation::BergamotTranslationService::shared();
        // Thrown inside a coroutine, the error reaches the caller when it awaits the task, so run
        // handles it like any other translation failure.
        if (!service)
            throw translation::BergamotError(translation::BergamotError::Kind::unavailable, "no translation service");
        auto translating = service->translate(std::move(texts), std::move(from), std::move(to), std::move(onProgress), token);
        co_return co_await translating;
    };
    translator.downloadSize = [](std::string from, std::string to) -> platform::Task<std::int64_t> {
        auto* service = translation::BergamotTranslationService::shared();
        if (!service) co_return 0;
        auto sizing = service->downloadSize(std::move(from), std::move(to));
        co_return co_await sizing;
    };
    translator.downloadProgress = []() -> platform::Observable<std::optional<double>>* {
        auto* service = translation::BergamotTranslationService::shared();
        return service ? &service->downloadProgress : nullptr;
    };
    return translator;
}

}  // namespace

PageTranslationDriver::PageTranslationDriver(Environment environment) : env_(std::move(environment)) {
    // Both functions are needed for a run. If either is missing the whole translator is replaced,
    // including a downloadSize or downloadProgress the environment supplied; when both are
    // present, those two may stay empty and are tested before use.
    if (!env_.translator.canTranslate || !env_.translator.translate) env_.translator = bergamotTranslator();
}

PageTranslationDriver::~PageTranslationDriver() {
    // Expiring the token comes first: script answers, timers and coroutines that finish later test
    // it before they touch the driver. The two connections capture a bare this, so they have to be
    // cut here as well.
    alive_.reset();
    followedChanges_.disconnect();
    downloadProgress_.disconnect();
    if (runCancel_) runCancel_->cancel();
}

// The environment can supply its own service, cache and scheduler; whatever it leaves null falls
// back to the shared instance.
translation::TranslationService& PageTranslationDriver::service() const {
    return env_.service ? *env_.service : translation::TranslationService::shared();
}
translation::TranslationCache& PageTranslationDriver::cache() const {
    return env_.cache ? *env_.cache : translation::TranslationCache::shared();
}
std::string PageTranslationDriver::userLanguage() const { return service().systemLanguage(); }

platform::Scheduler& PageTranslationDriver::scheduler() const {
    return env_.scheduler ? *env_.scheduler : platform::Scheduler::main();
}

// ---- Following the page on show --------------------------------------------------------

void PageTranslationDriver::follow() {
    const auto view = env_.shownWebView ? env_.shownWebView() : nullptr;
    // Following the view already followed changes nothing, so a repeated call neither resets a
    // translation nor connects a second handler.
    if (followed_.lock() == view) return;
    followedChanges_.disconnect();
    followed_ = view;
    // Another view may show the same address as the last one. Forgetting both addresses makes sure
    // its language is detected and the sticky choice decided afresh.
    lastDetectionURL_.reset();
    lastStickyDecisionURL_.reset();
    resetForNewPage();
    if (!view) {
        setDetected(std::nullopt);
        return;
    }
    // The starting state is recorded so that the handler can tell a load that begins from one
    // already under way.
    followedLoading_ = view->isLoading();
    // The handler sits in the view's own signal, so it holds the view weakly; a strong pointer
    // there would keep the view alive through itself.
    std::weak_ptr<platform::WebView> weak = view;
    followedChanges_ = view->propertyChanged().connect([this, weak](platform::WebViewProperty property) {
        const auto shown = weak.lock();
        if (!shown) return;
        if (property == platform::WebViewProperty::isLoading) {
            const bool loading = shown->isLoading();
            // A navigation starts on the change from idle to loading. A repeated loading notice in
            // the middle of a load must not reset the page again.
            if (loading && !followedLoading_) navigationStarted();
            followedLoading_ = loading;
            if (!loading) pageLoaded(shown);
        } else if (property == platform::WebViewProperty::url && !shown->isLoading()) {
            // The address can change without a load, for instance when a page's script changes the
            // history. While a load is running the change is ignored, because the end of the load
            // calls pageLoaded anyway.
            pageLoaded(shown);
        }
    });
    // A view that has already finished loading may send no further notice, so its page is handled
    // at once.
    if (!followedLoading_) pageLoaded(view);
}

// With both addresses forgotten, a reload of the same address is detected and decided again
// instead of being taken for the page already handled.
void PageTranslationDriver::navigationStarted() {
    lastStickyDecisionURL_.reset();
    lastDetectionURL_.reset();
    resetForNewPage();
}

// Detection waits for kDetectionDelay, and everything is checked again when the timer fires: by
// then the driver or view may be gone, another view may be on show, or a new load may have begun.
void PageTranslationDriver::pageLoaded(const platform::WebViewPtr& view) {
    std::weak_ptr<platform::WebView> weak = view;
    detectionTimer_ = platform::ScopedTimer(scheduler(), scheduler().postDelayed(kDetectionDelay, [this, weak, alive = alive_.token()] {
        const auto view = weak.lock();
        if (alive.expired() || !view) return;
        const auto shown = env_.shownWebView ? env_.shownWebView() : nullptr;
        if (shown != view || view->isLoading()) return;
        const auto url = view->url();
        if (!url) return;
        // The end of a load and an address change can both report the same page. The second report
        // finds the address unchanged and stops, which keeps a running translation from being
        // reset.
        if (lastDetectionURL_ && lastDetectionURL_->absoluteString() == url->absoluteString()) return;
        lastDetectionURL_ = url;
        // The sticky decision compares the detected language, so it has to wait until detection
        // has answered.
        detectLanguage([this, url] { applyStickyTranslationOrReset(url); });
    }));
}

// ---- Language ----------------------------------------------------------------------------

void PageTranslationDriver::setDetected(std::optional<std::string> language) {
    detectedLanguage = language;
    // The offer rests on the language alone: the model service is asked only once
    // the user asks for a translation.
    translationOffered.setIfChanged(service().shouldOfferTranslation(language));
}

// A language code reported by the probe wins over recognition from text; with neither, the
// language becomes none. The continuation runs in all these cases, and also without a view, but
// not once the driver is gone.
void PageTranslationDriver::detectLanguage(std::function<void()> then) {
    const auto view = env_.shownWebView ? env_.shownWebView() : nullptr;
    if (!view) {
        setDetected(std::nullopt);
        if (then) then();
        return;
    }
    view->evaluateJavaScript(page_scripts::languageProbe(), std::string(page_scripts::kWorld),
                             [this, alive = alive_.token(), then](const platform::JavaScriptResult& result) {
                                 if (alive.expired()) return;
                                 const auto& value = result.value;
                                 if (!result.ok() || !value.is_object()) {
                                     setDetected(std::nullopt);
                                 } else if (value.contains("lang") && value["lang"].is_string() &&
                                            !value["lang"].get<std::string>().empty()) {
                                     // A code from the page: bounded, letters only.
                                     std::string lang = value["lang"].get<std::string>().substr(0, 12);
                                     // The parameter is unsigned char because std::isalpha is
                                     // undefined for negative char values, which bytes outside
                                     // ASCII can be. A code with a digit or hyphen fails the test
                                     // and leaves the language unset.
                                     const bool plain = std::all_of(lang.begin(), lang.end(), [](unsigned char c) {
                                         return std::isalpha(c);
                                     });
                                     const std::string source =
                                         value.contains("source") && value["source"].is_string() ? value["source"].get<std::string>()
                                                                                               : "unknown";
                                     setDetected(plain ? std::optional<std::string>(lang) : std::nullopt);
                                     // The source label also comes from the page's answer, so it
                                     // is cut to eight bytes before it is logged.
                                     if (plain)
                                         platform::logLine("🌐 Language from " + source.substr(0, 8) + ": " + lang +
                                                           " (system: " + service().systemLanguage() + ")");
                                 } else if (value.contains("text") && value["text"].is_string() &&
                                            !value["text"].get<std::string>().empty()) {
                                     // The sample is cut to 8000 bytes, which bounds the work of
                                     // recognition on a long page.
                                     detectFromText(value["text"].get<std::string>().substr(0, 8000));
                                 } else {
                                     setDetected(std::nullopt);
                                 }
                                 if (then) then();
                             });
}

// Empty text clears the language unless the page is translated; then the earlier language stays,
// since toggling back requires one.
void PageTranslationDriver::detectFromText(const std::string& text) {
    if (text.empty()) {
        if (!isTranslated.get()) setDetected(std::nullopt);
        return;
    }
    const auto language = service().detectLanguage(text);
    setDetected(language);
    if (language) platform::logLine("🌐 Language recognised: " + *language + " (system: " + service().systemLanguage() + ")");
}

// ---- Toggling and the sticky choice ------------------------------------------------------

void PageTranslationDriver::toggleTranslation() {
    OMBREL_ASSERT_MAIN_THREAD();
    // Without a detected language there is nothing to translate from, so the toggle does nothing.
    if (!detectedLanguage.get()) return;
    if (isTranslated.get()) {
        // The run is cancelled before the original text goes back. In the other order, a chunk
        // still on its way could overwrite the restored text.
        cancelRun();
        restoreOriginalContent();
        return;
    }
    // A run that hasn't shown any text yet is left to continue; a second toggle doesn't start
    // another beside it.
    if (runActive_) return;
    // Set before the script is asked, so the wait shows at once. applyChunk also relies on it to
    // recognise the first text that reaches the page.
    isTranslating = true;
    startPageTranslation();
}

// Raising the number makes the old run stale even if its translator ignores the cancellation.
// runActive_ is cleared here because a stale run leaves without touching it.
void PageTranslationDriver::cancelRun() {
    ++runToken_;
    runActive_ = false;
    if (runCancel_) runCancel_->cancel();
    runCancel_.reset();
}

// Ends whatever belongs to the page being left. The kept original text is dropped, not written
// back, since its classes belong to that page. The sticky choice survives, so the next page can
// still use it.
void PageTranslationDriver::resetForNewPage() {
    if (!isTranslated.get() && !isTranslating.get() && !originalPageContent_ && !runActive_) return;
    // The page's translation ends with it: its call is cancelled, so the next page's
    // translation is not refused while the old one finishes.
    cancelRun();
    isTranslating = false;
    isTranslated = false;
    endModelDownload();
    originalPageContent_.reset();
}

// Called at the first translated text, at the end of a run, on a reset and when the progress
// signal reports no fraction. It may therefore run several times for one download, and
// modelDownload is assigned just when it holds something.
void PageTranslationDriver::endModelDownload() {
    downloadProgress_.disconnect();
    if (modelDownload.get()) modelDownload = std::nullopt;
}

std::string PageTranslationDriver::noModelNotice(const std::string& source, const std::string& target) {
    return "Translation for " + source + " → " + target + " isn't available";
}

std::string PageTranslationDriver::unreachableNotice(const std::string& source, const std::string& target) {
    return "Can't reach the translation model service: translating " + source + " → " + target +
           " needs an internet connection the first time";
}

// The size appears in the text if it was announced before the failure; otherwise the sentence is
// built without the brackets.
std::string PageTranslationDriver::downloadFailedNotice(const std::string& source, const std::string& target,
                                                        std::optional<std::int64_t> bytes) {
    return "Can't download the " + source + " → " + target + " translation model" +
           (bytes ? " (" + ModelDownload::megabytes(*bytes) + ")" : std::string()) +
           ": translating it the first time needs an internet connection";
}

// Carries a translation over to the next page of the same site. After a German page was
// translated, another German page on that domain is translated without asking. A French page there
// is not, but the choice is kept for later German pages. A page on another domain clears it.
void PageTranslationDriver::applyStickyTranslationOrReset(const std::optional<Url>& url) {
    if (url && lastStickyDecisionURL_ && lastStickyDecisionURL_->absoluteString() == url->absoluteString()) return;
    lastStickyDecisionURL_ = url;
    const std::string domain = url ? SiteIdentity::domainKey(*url) : std::string();
    const auto& language = detectedLanguage.get();
    if (stickyDomain_ && *stickyDomain_ == domain && language == stickySourceLanguage_ && !runActive_) {
        // The reset has to come first: it clears isTranslating, which would undo the line after
        // it.
        resetForNewPage();
        isTranslating = true;
        startPageTranslation();
        return;
    }
    if (!stickyDomain_ || *stickyDomain_ != domain) {
        stickyDomain_.reset();
        stickySourceLanguage_.reset();
    }
    resetForNewPage();
}

// Records the domain of the view on show at this moment together with the source language. Without
// an address the domain stays empty, and applyStickyTranslationOrReset then finds no match.
void PageTranslationDriver::armSticky(const std::string& source) {
    const auto view = env_.shownWebView ? env_.shownWebView() : nullptr;
    const auto url = view ? view->url() : std::nullopt;
    stickyDomain_ = url ? std::optional<std::string>(SiteIdentity::domainKey(*url)) : std::nullopt;
    stickySourceLanguage_ = source;
}

// ---- A run -------------------------------------------------------------------------------

void PageTranslationDriver::startPageTranslation() {
    const auto view = env_.shownWebView ? env_.shownWebView() : nullptr;
    // Callers have already set isTranslating, so each early exit from here to the start of the run
    // has to clear it again, or the page would seem to be translating for good.
    if (!view) {
        isTranslating = false;
        return;
    }
    view->evaluateJavaScript(page_scripts::extractor(), std::string(page_scripts::kWorld),
                             [this, alive = alive_.token()](const platform::JavaScriptResult& result) {
                                 if (alive.expired()) return;
                                 if (!result.ok()) {
                                     platform::logLine("❌ Translation extract error: " + result.error->substr(0, 200));
                                     isTranslating = false;
                                     return;
                                 }
                                 nlohmann::json parsed;
                                 // The size is tested before parsing, so an oversized answer costs
                                 // no parse. Parsing with exceptions switched off gives a
                                 // discarded value for bad JSON; that is no object, so it ends in
                                 // the same branch as a page without texts.
                                 if (result.value.is_string() && result.value.get_ref<const std::string&>().size() <= kMaxExtractBytes)
                                     parsed = nlohmann::json::parse(result.value.get_ref<const std::string&>(), nullptr, false);
                                 if (!parsed.is_object() || !parsed.contains("nodes") || !parsed["nodes"].is_array() ||
                                     parsed["nodes"].empty()) {
                                     platform::logLine("❌ Translation: No text nodes found");
                                     isTranslating = false;
                                     return;
                                 }
                                 const double viewport =
                                     parsed.contains("viewportHeight") && parsed["viewportHeight"].is_number()
                                         ? parsed["viewportHeight"].get<double>()
                                         : 0;
                                 // The three lists run in parallel: one index stands for the same
                                 // node in each, and this position identifies a text through the
                                 // rest of the run.
                                 std::vector<std::string> ids, texts;
                                 std::vector<std::optional<double>> tops;
                                 std::map<std::string, std::string> originals;
                                 for (const auto& node : parsed["nodes"]) {
                                     // At most kMaxStrings nodes are taken. A malformed node is
                                     // skipped before anything is appended, which keeps the lists
                                     // the same length.
                                     if (ids.size() >= static_cast<std::size_t>(page_scripts::kMaxStrings)) break;
                                     if (!node.is_object() || !node.contains("cls") || !node["cls"].is_string() ||
                                         !node.contains("text") || !node["text"].is_string())
                                         continue;
                                     ids.push_back(node["cls"].get<std::string>());
                                     texts.push_back(node["text"].get<std::string>());
                                     // A node without a numeric top stays in the list with no
                                     // position, so the ordering step can tell it from one at the
                                     // very top.
                                     tops.push_back(node.contains("top") && node["top"].is_number()
                                                        ? std::optional<double>(node["top"].get<double>())
                                                        : std::nullopt);
                                     originals[ids.back()] = texts.back();
                                 }
                                 // Kept before the run starts, because the first chunk may
                                 // overwrite the page and restoreOriginalContent needs the text
                                 // from before it.
                                 originalPageContent_ = std::move(originals);
                                 platform::logLine("🌐 Translating " + std::to_string(texts.size()) + " unique texts");
                                 runPageTranslation(std::move(ids), std::move(texts), std::move(tops), viewport);
                             });
}

// Starts a run if there is a source language that differs from the system language. The language
// is read here, after the extraction, so it is the latest one detected.
void PageTranslationDriver::runPageTranslation(std::vector<std::string> ids, std::vector<std::string> texts,
                                               std::vector<std::optional<double>> tops, double viewportHeight) {
    const auto source = detectedLanguage.get();
    if (!source) {
        platform::logLine("❌ Translation: language not detected");
        isTranslating = false;
        return;
    }
    const std::string target = service().systemLanguage();
    if (*source == target) {
        platform::logLine("🌐 Translation: source == target (" + target + ") — nothing to do");
        isTranslating = false;
        return;
    }
    // Cancelling raises the number, so it has to be read afterwards; read before, the new run
    // would be stale from the start. The cancelled source can't be used again, hence a new one for
    // each run.
    cancelRun();
    const std::uint64_t token = runToken_;
    runActive_ = true;
    runCancel_ = std::make_unique<platform::CancellationSource>();
    platform::spawn(run(token, std::move(ids), std::move(texts), std::move(tops), viewportHeight, *source, target));
}

// The coroutine outlives the call that spawned it, so it takes its texts and languages by value.
// bergamotPath may take references to them because it is awaited here, while this frame is still
// alive.
platform::Task<void> PageTranslationDriver::run(std::uint64_t token, std::vector<std::string> ids,
                                                std::vector<std::string> texts, std::vector<std::optional<double>> tops,
                                                double viewportHeight, std::string source, std::string target) {
    const auto alive = alive_.token();
    // The exception is held until after the try block, so that the stale check and the clean-up
    // below serve success and failure alike.
    std::exception_ptr failure;
    bool translated = false;
    auto support = translation::PairSupport::noModel;
    // Cleared so that a failure notice can't name the size announced by an earlier run.
    announcedDownload_.reset();
    try {
        auto asking = env_.translator.canTranslate(source, target);
        support = co_await asking;
        // The wait may have outlasted the driver, so nothing of it is touched before this test.
        if (alive.expired()) co_return;
        if (support == translation::PairSupport::supported) {
            platform::logLine("🌐 Translation path: BERGAMOT (" + nameOf(source) + "→" + nameOf(target) + ")");
            auto translating = bergamotPath(token, ids, texts, tops, viewportHeight, source, target);
            translated = co_await translating;
        } else if (support == translation::PairSupport::unreachable) {
            platform::logLine("❌ Translation: the list of translation models could not be fetched (" + nameOf(source) +
                              "→" + nameOf(target) + ")");
        } else {
            // The system's own translator is the second choice; Linux has none.
            auto askingSystem = translation::SystemTranslationService::shared().canTranslate(source, target);
            if (co_await askingSystem) {
                platform::logLine("🌐 Translation path: NATIVE (" + nameOf(source) + "→" + nameOf(target) + ")");
                // The cache is asked with display names, as in bergamotPath, and calls the
                // function for the texts it needs translated. The function uses the language
                // codes.
                auto translating = cache().translate(
                    texts, nameOf(source), nameOf(target), [source, target](std::vector<std::string> misses) {
                        return translation::SystemTranslationService::shared().translate(std::move(misses), source, target);
                    });
                std::map<int, std::string> all;
                const auto answers = co_await translating;
                // The answers come in the order of the texts, so their index is the position. They
                // reach the page as one chunk, without progress in between.
                for (std::size_t i = 0; i < answers.size(); ++i) all[static_cast<int>(i)] = answers[i];
                applyChunk(token, ids, all, source);
                translated = true;
            } else {
                platform::logLine("❌ Translation: language pair unsupported (Bergamot + native both lack " +
                                  nameOf(source) + "→" + nameOf(target) + ")");
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A stale run leaves without changing any state: by now the flags, the download display and
    // the notice belong to the page or run that replaced it.
    if (alive.expired() || token != runToken_) co_return;
    runActive_ = false;
    endModelDownload();
    if (failure) {
        platform::logLine("❌ Translation error: " + platform::errorDescription(failure));
        isTranslating = false;
        // No notice appears for a cancelled run, nor when part of the page is already translated.
        // In the second case the translated part stays and the page can still be toggled back.
        if (translation::isTranslationCancelled(failure) || isTranslated.get()) co_return;
        // A missing connection is reported as a failed model download, with the size if one was
        // announced; other errors get the general sentence.
        failureNotice = translation::meansNoConnection(failure)
                            ? downloadFailedNotice(nameOf(source), nameOf(target), announcedDownload_)
                            : "The page could not be translated from " + nameOf(source) + " to " + nameOf(target);
        co_return;
    }
    if (!translated) {
        // Nothing reached the page: it stays as it was and is not counted as translated.
        isTranslating = false;
        originalPageContent_.reset();
        // Two different causes end here: the list of models couldn't be fetched, which a
        // connection may cure, or neither translator knows the pair.
        failureNotice = support == translation::PairSupport::unreachable ? unreachableNotice(nameOf(source), nameOf(target))
                                                                         : noModelNotice(nameOf(source), nameOf(target));
        co_return;
    }
    // applyChunk has normally set these at the first text. They are set again for a run whose
    // answers were all empty, where no chunk reached the page.
    isTranslating = false;
    isTranslated = true;
    armSticky(source);
    platform::logLine("✅ Translation complete: " + std::to_string(texts.size()) + " texts");
}

// Shows cached texts at once and sends the rest in an order based on their place on the page. Two
// kinds of index are in play. With four texts and text 1 cached, the misses are 0, 2 and 3; if the
// ordering gives 2, 0, 3, the translator's answer 0 belongs to text 2. remapProgress and dePermute
// turn answer indexes back into positions before they are used.
platform::Task<bool> PageTranslationDriver::bergamotPath(std::uint64_t token, const std::vector<std::string>& ids,
                                                         const std::vector<std::string>& texts,
                                                         const std::vector<std::optional<double>>& tops,
                                                         double viewportHeight, const std::string& source,
                                                         const std::string& target) {
    const std::string from = nameOf(source), to = nameOf(target);
    std::vector<std::string> result(texts.size());
    std::vector<int> misses;
    std::map<int, std::string> hits;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The key is built from the display names, not the codes. The store below has to use the
        // same names, or its texts would never be found here.
        if (auto hit = cache().lookup(translation::TranslationCache::key(from, to, texts[i]))) {
            result[i] = *hit;
            // An empty cached text still counts as a hit, so it isn't sent again, but it is kept
            // away from the page.
            if (!hit->empty()) hits[static_cast<int>(i)] = *hit;
        } else {
            misses.push_back(static_cast<int>(i));
        }
    }
    if (!hits.empty()) applyChunk(token, ids, hits, source);
    // With every text in the cache, neither the download size nor the translator is asked.
    if (misses.empty()) co_return true;
    std::vector<translation::ordering::Item> items;
    for (const int i : misses) items.push_back({i, static_cast<std::size_t>(i) < tops.size() ? tops[static_cast<std::size_t>(i)] : std::nullopt});
    const auto order = translation::ordering::order(items, viewportHeight);
    std::vector<std::string> dispatched;
    for (const int i : order) dispatched.push_back(texts[static_cast<std::size_t>(i)]);
    if (env_.translator.downloadSize) {
        std::int64_t bytes = 0;
        // The size serves the display and the notice. If asking for it fails, bytes stays 0, no
        // download is announced and the translation goes ahead.
        try {
            auto sizing = env_.translator.downloadSize(source, target);
            bytes = co_await sizing;
        } catch (const std::exception&) {
        }
        // The user is told which model is fetched and how large it is before its first
        // byte, and how far it has come while it downloads.
        if (token == runToken_ && bytes > 0) {
            announcedDownload_ = bytes;
            // The percentage starts empty, which lets a download that has reported nothing be told
            // from one at 0 percent.
            modelDownload = ModelDownload{from + " → " + to, bytes, std::nullopt};
            if (auto* progress = env_.translator.downloadProgress ? env_.translator.downloadProgress() : nullptr)
                downloadProgress_ = progress->changed().connect(
                    [this, token](const std::optional<double>& fraction) {
                        // The signal belongs to the translator, not to this run, so a report for a
                        // replaced run or an ended display is ignored.
                        if (token != runToken_ || !modelDownload.get()) return;
                        if (!fraction) return endModelDownload();
                        // The fraction is clamped and then cut to a whole number: 0.426 gives 42,
                        // 0.999 gives 99 and 1.3 gives 100.
                        const int percent = static_cast<int>(std::clamp(*fraction, 0.0, 1.0) * 100);
                        // Many reports fall within one percent; returning here keeps them from
                        // notifying observers without a visible change.
                        if (modelDownload.get()->percent == percent) return;
                        // The value is copied, changed and assigned back, so the new percentage
                        // goes through the observable.
                        auto shown = *modelDownload.get();
                        shown.percent = percent;
                        modelDownload = shown;
                    });
        }
    }
    const auto cancel = runCancel_ ? runCancel_->token() : platform::CancellationToken();
    // The callback may run after this call has returned, so it copies what it needs, including the
    // order that translates its indexes.
    auto translating = env_.translator.translate(
        dispatched, source, target,
        [this, alive = alive_.token(), token, ids, order, source](const std::map<int, std::string>& progress) {
            if (alive.expired()) return;
            // A translated text means the model is in place, so the download display ends here
            // instead of at the end of the run.
            if (token == runToken_) endModelDownload();
            applyChunk(token, ids, translation::ordering::remapProgress(progress, order), source);
        },
        cancel);
    const auto translated = co_await translating;
    // The page gets its text through the progress calls above; the complete answer is used to fill
    // the cache, each text under its own key.
    for (const auto& [position, text] : translation::ordering::dePermute(translated, order)) {
        result[static_cast<std::size_t>(position)] = text;
        cache().store(translation::TranslationCache::key(from, to, texts[static_cast<std::size_t>(position)]), text);
    }
    co_return true;
}

void PageTranslationDriver::applyChunk(std::uint64_t token, const std::vector<std::string>& ids,
                                       const std::map<int, std::string>& chunk, const std::string& source) {
    // Guards the page itself: a late chunk of an older run would otherwise write into a page that
    // has since been restored or replaced.
    if (token != runToken_) return;
    std::map<std::string, std::string> byClass;
    // Positions outside the list and empty answers are dropped, so a text without a translation
    // keeps its original wording. With three ids, the chunk {0: "Hallo", 7: "Welt"} writes the
    // first one alone.
    for (const auto& [position, text] : chunk)
        if (position >= 0 && static_cast<std::size_t>(position) < ids.size() && !text.empty())
            byClass[ids[static_cast<std::size_t>(position)]] = text;
    if (!byClass.empty()) applyTranslations(byClass);
    // True for the first chunk that carries text. From then on the page counts as translated
    // although the run continues, so a toggle restores the original instead of being ignored.
    if (isTranslating.get() && !byClass.empty()) {
        isTranslating = false;
        isTranslated = true;
        armSticky(source);
    }
}

// Serves both directions: chunks pass translations and restoreOriginalContent passes the original
// text. The answer is merely logged and its handler captures nothing of the driver, so it needs no
// lifetime test.
void PageTranslationDriver::applyTranslations(const std::map<std::string, std::string>& byClass) {
    const auto view = env_.shownWebView ? env_.shownWebView() : nullptr;
    if (!view) return;
    view->evaluateJavaScript(page_scripts::writer(byClass), std::string(page_scripts::kWorld),
                             [](const platform::JavaScriptResult& result) {
                                 if (!result.ok()) {
                                     platform::logLine("❌ Translation inject error: " + result.error->substr(0, 200));
                                     return;
                                 }
                                 // A count that is missing or not a number is logged as a question
                                 // mark, which keeps it apart from a real 0.
                                 const auto count = [&](const char* key) {
                                     return result.value.is_object() && result.value.contains(key) && result.value[key].is_number()
                                                ? std::to_string(result.value[key].get<long long>())
                                                : std::string("?");
                                 };
                                 platform::logLine("🌐 Translation apply: applied=" + count("applied") + ", notFound=" +
                                                   count("notFound") + ", total=" + count("total"));
                             });
}

// Switching back also drops the sticky choice, so the next page of the site isn't translated
// unasked. The kept text is released after it is handed over; a new translation extracts the page
// again. Without kept text just the two flags are cleared.
void PageTranslationDriver::restoreOriginalContent() {
    if (originalPageContent_ && !originalPageContent_->empty()) {
        applyTranslations(*originalPageContent_);
        originalPageContent_.reset();
        stickyDomain_.reset();
        stickySourceLanguage_.reset();
    }
    isTranslated = false;
    isTranslating = false;
}

}  // namespace ombrel
