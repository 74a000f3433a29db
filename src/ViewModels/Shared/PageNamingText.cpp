/*
 * Collects the texts that name a page from a live web view: markup, then title, then description.
 * Each script is awaited before the next step, so the reads run one after another. The page's
 * address serves as the last source of a title.
 */
#include "ViewModels/Shared/PageNamingText.h"

#include "Platform/JavaScriptResult.h"
#include "Platform/PageTitle.h"
#include "ViewModels/Shared/ProbeDestination.h"

#include <nlohmann/json.hpp>

#include <functional>

namespace ombrel {

namespace {

// The markup handed to the analysis: its start is what names a page.
constexpr const char* kNamingHtmlScript = "document.documentElement.outerHTML.slice(0, 1048576)";
// The cut is made inside the page, so an overlong title is never handed over whole.
constexpr const char* kNamingTitleScript = "(document.title || '').slice(0, 4096)";
// The empty object stands in for a missing tag, so reading `content` gives undefined instead of
// throwing. An empty description also moves on to the next tag.
constexpr const char* kNamingDescriptionScript =
    "((document.querySelector('meta[name=\"description\"]')||{}).content || "
    "(document.querySelector('meta[property=\"og:description\"]')||{}).content || '').slice(0, 4096)";

// Wraps the engine's callback in an awaitable, so that callers can read a script's answer in
// sequence.
platform::Task<std::string> readNamingScript(platform::WebViewPtr webView, std::string script) {
    auto answer = platform::awaitCallback<platform::JavaScriptResult>(
        [webView, script](std::function<void(platform::JavaScriptResult)> done) {
            webView->evaluateJavaScript(script, std::move(done));
        });
    platform::JavaScriptResult result = co_await answer;
    if (!result.ok() || !result.value.is_string()) co_return std::string();
    co_return result.value.get<std::string>();
}

}  // namespace

platform::Task<PageNamingText> readPageNamingText(platform::WebViewPtr webView, Url url) {
    PageNamingText text;
    {
        auto reading = readNamingScript(webView, kNamingHtmlScript);
        text.html = co_await reading;
    }
    text.title = platform::PageTitle::bounded(webView->title());
    // The extra script runs only when the engine's title is empty after bounding.
    if (text.title.empty()) {
        auto reading = readNamingScript(webView, kNamingTitleScript);
        std::string title = co_await reading;
        text.title = platform::PageTitle::bounded(title);
    }
    if (text.title.empty()) text.title = probe::displayName(url);
    {
        auto reading = readNamingScript(webView, kNamingDescriptionScript);
        const std::string description = co_await reading;
        text.description = platform::PageDescription::bounded(description);
    }
    co_return text;
}

}  // namespace ombrel
