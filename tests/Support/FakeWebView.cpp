/*
 * Plays the engine's side of a web view for tests. Requests are recorded in public vectors and
 * counters, while the test-driven calls store the new state first and then emit, so a listener
 * reading back sees the new value. Scripts and snapshots are answered inside the call or, when
 * deferred, queued until the test completes them. Hosting is recorded on both sides, as a raw
 * pointer in the host's list and as `host_` and `hostedIn_` in the view, and the add, remove and
 * destructor code keeps the two in step.
 */
#include "Support/FakeWebView.h"

#include "Platform/JavaScriptResult.h"

#include <algorithm>

namespace ombrel::test {

using platform::WebViewProperty;

FakeWebView::FakeWebView(platform::WebViewConfiguration configuration) : configuration_(std::move(configuration)) {}

// The host's list holds raw pointers, so a view must take itself off before it goes.
FakeWebView::~FakeWebView() { removeFromHost(); }

void FakeWebView::setUrl(std::optional<Url> url) {
    url_ = std::move(url);
    propertyChanged_.emit(WebViewProperty::url);
}

void FakeWebView::setTitle(std::string title) {
    title_ = std::move(title);
    propertyChanged_.emit(WebViewProperty::title);
}

void FakeWebView::finishLoad(const Url& url) {
    // As the engine does, the address is announced only when it changes.
    const bool moved = url_ != url;
    url_ = url;
    // All state is settled before the first signal, so a handler for `url` already finds the load
    // finished.
    loading_ = false;
    progress_ = 1.0;
    if (moved) propertyChanged_.emit(WebViewProperty::url);
    propertyChanged_.emit(WebViewProperty::isLoading);
    // The delegate is held weakly: one that has gone is skipped, and a living one is kept alive
    // for the length of the call.
    if (auto delegate = navigation_.lock()) delegate->didFinishNavigation(*this);
}

void FakeWebView::setFullscreenState(platform::FullscreenState state) {
    fullscreen_ = state;
    propertyChanged_.emit(WebViewProperty::fullscreenState);
}

void FakeWebView::crashWebProcess() {
    loading_ = false;
    terminated_.emit();
    if (auto delegate = navigation_.lock()) delegate->webContentProcessDidTerminate(*this);
}

void FakeWebView::setPlayingAudio(bool playing) {
    playingAudio_ = playing;
    propertyChanged_.emit(WebViewProperty::isPlayingAudio);
}

void FakeWebView::setFavicon(std::shared_ptr<platform::WebViewImage> icon) {
    favicon_ = std::move(icon);
    propertyChanged_.emit(WebViewProperty::favicon);
}

std::size_t FakeWebView::scriptsContaining(const std::string& text) const {
    return static_cast<std::size_t>(std::count_if(evaluatedScripts.begin(), evaluatedScripts.end(),
                                                  [&](const std::string& script) {
                                                      return script.find(text) != std::string::npos;
                                                  }));
}

// Leaves `url_` alone: `url()` answers the former address until `finishLoad` or `setUrl` gives the
// new one.
void FakeWebView::load(const Url& url) {
    loadedUrls.push_back(url.absoluteString());
    if (loadRecord) loadRecord->push_back({url.absoluteString(), placedByTest});
    loading_ = true;
    progress_ = 0.1;
    propertyChanged_.emit(WebViewProperty::isLoading);
}

void FakeWebView::loadHtml(const std::string& html, const std::optional<Url>& baseUrl) {
    loadedHtml.push_back(html);
    url_ = baseUrl ? baseUrl : Url::parse("about:blank");
    propertyChanged_.emit(WebViewProperty::url);
}

void FakeWebView::stopLoading() {
    ++stopLoadingCount;
    loading_ = false;
}

void FakeWebView::evaluateJavaScript(const std::string& script, const std::optional<std::string>& worldName,
                                     platform::JavaScriptCallback completion) {
    evaluatedScripts.push_back(script);
    if (deferScripts) {
        // An empty completion is queued too, so `pendingScriptCount` counts each deferred script.
        // The world is not kept: `completeScripts` gives page and world scripts the same result.
        pendingScripts_.push_back(std::move(completion));
        return;
    }
    if (completion) completion(platform::JavaScriptResult{worldName ? worldScriptResult : scriptResult, std::nullopt});
}

void FakeWebView::completeScripts(const nlohmann::json& result) {
    // The queue is moved out first because a completion may ask for another script, which would
    // otherwise grow the vector being walked.
    auto pending = std::move(pendingScripts_);
    pendingScripts_.clear();
    for (auto& completion : pending)
        if (completion) completion(platform::JavaScriptResult{result, std::nullopt});
}

void FakeWebView::terminateWebProcess() {
    // One load, a termination and then a second load leave 1 here, showing that the process ended
    // between the two.
    terminations.push_back(loadedHtml.size());
    auto pending = std::move(pendingScripts_);
    pendingScripts_.clear();
    for (auto& completion : pending)
        if (completion) completion(platform::JavaScriptResult{nullptr, std::string("the web process ended")});
}

void FakeWebView::takeSnapshot(std::function<void(std::shared_ptr<platform::WebViewImage>)> completion) {
    ++snapshotRequests;
    if (deferSnapshots) {
        pendingSnapshots_.push_back(std::move(completion));
        return;
    }
    if (completion) completion(nextSnapshot);
}

// Every waiting request gets this same image; `nextSnapshot` plays no part for deferred ones.
void FakeWebView::completeSnapshots(std::shared_ptr<platform::WebViewImage> image) {
    auto pending = std::move(pendingSnapshots_);
    pendingSnapshots_.clear();
    for (auto& completion : pending)
        if (completion) completion(image);
}

platform::WebViewHost* FakeWebView::host() const { return host_; }

void FakeWebView::removeFromHost() {
    // Removal clears `hostedIn_`, so a second call does nothing.
    if (hostedIn_) hostedIn_->remove(*this);
}

// Views may outlive their host. Clearing their pointers keeps a later view destructor from calling
// into a list that is gone.
FakeHostedViews::~FakeHostedViews() {
    for (auto* view : views_) {
        auto* fake = static_cast<FakeWebView*>(view);
        fake->host_ = nullptr;
        fake->hostedIn_ = nullptr;
    }
}

void FakeHostedViews::add(platform::WebView& view) {
    // Taking the view out first keeps it in one list at most, and adding it again to the same host
    // moves it to the top: a, b becomes b, a. It must precede the assignments below, since removal
    // clears both pointers.
    view.removeFromHost();
    views_.push_back(&view);
    auto& fake = static_cast<FakeWebView&>(view);
    fake.host_ = &owner_;
    fake.hostedIn_ = this;
}

void FakeHostedViews::remove(platform::WebView& view) {
    std::erase(views_, &view);
    auto& fake = static_cast<FakeWebView&>(view);
    // A view that sits in another host keeps its pointers when this list is asked to remove it.
    if (fake.hostedIn_ == this) {
        fake.host_ = nullptr;
        fake.hostedIn_ = nullptr;
    }
}

std::shared_ptr<platform::WebView> FakeWebViewPlatform::makeWebView(const platform::WebViewConfiguration& configuration) {
    auto view = std::make_shared<FakeWebView>(configuration);
    view->loadRecord = loads;
    // Runs once the load record is attached, so a load started by the hook is recorded as well.
    if (onMake) onMake(*view);
    // Kept weakly, so the record does not prolong a view's life and its entry expires with the
    // view.
    made.push_back(view);
    return view;
}

std::shared_ptr<platform::WebsiteDataStore> FakeWebViewPlatform::dataStore(const Uuid& identifier) {
    // The first request inserts an empty entry that the next line fills, so an identifier gets the
    // same store until `removeDataStore` erases it.
    auto& store = stores_[identifier];
    if (!store) store = std::make_shared<FakeWebsiteDataStore>(identifier);
    return store;
}

void FakeWebViewPlatform::compileContentRuleList(
    const std::string& identifier, const std::string& json,
    std::function<void(std::shared_ptr<platform::ContentRuleList>, std::string)> completion) {
    // Only the first character is looked at: "[" passes, while "{}" or a leading space is refused.
    // The empty check comes first because `front()` needs a character.
    if (json.empty() || json.front() != '[') {
        completion(nullptr, "rules are not a JSON array");
        return;
    }
    completion(std::make_shared<FakeContentRuleList>(identifier), "");
}

}  // namespace ombrel::test
