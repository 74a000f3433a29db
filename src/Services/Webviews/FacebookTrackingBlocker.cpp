/*
 * Compiles a block list for one social network's trackers, strips its click identifiers from
 * addresses, and builds a script that hides advertising containers. The list is compiled
 * asynchronously: the rules become JSON, the engine compiles them, and the callback keeps the
 * result and adds it to the shared configuration, while applyToConfiguration adds it to
 * configurations offered later. Until that callback has run there is nothing to apply. Stripping
 * needs no compiled list, and the banner script shares no state with the blocker.
 */
#include "Services/Webviews/FacebookTrackingBlocker.h"

#include "Models/SettingsManager.h"
#include "Platform/Log.h"
#include "Platform/WebViewPlatform.h"
#include "Services/Webviews/WebViewFactory.h"

#include <nlohmann/json.hpp>

namespace ombrel {

using platform::logLine;

namespace {

bool settingOn() { return SettingsManager::shared().blockFacebookTracking.get(); }

// The entries are plain text but the url-filter is a regular expression, in which a bare dot
// matches any character. "facebook.com/tr" becomes "facebook\.com\/tr". Only dots and slashes are
// handled, so an entry must not contain other expression characters.
std::string escapeForFilter(const std::string& entry) {
    std::string out;
    for (char c : entry) {
        if (c == '.' || c == '/') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

const std::vector<std::string>& FacebookTrackingBlocker::trackingDomains() {
    static const std::vector<std::string> list = {
        "connect.facebook.net",  // JavaScript SDK
        "pixel.facebook.com",    // pixel
        "graph.facebook.com",    // graph API
        "facebook.net",          // network domain
        "fbcdn.net",             // content delivery
        "an.facebook.com",       // audience insights
        "static.xx.fbcdn.net",   // static content
    };
    return list;
}

const std::vector<std::string>& FacebookTrackingBlocker::trackingPaths() {
    static const std::vector<std::string> list = {"facebook.com/tr", "facebook.com/plugins"};
    return list;
}

// Pages on these hosts are exempt from the rules. In the content-blocker format an entry without a
// leading asterisk stands for that exact host, so the bare and the www names are listed
// separately.
const std::vector<std::string>& FacebookTrackingBlocker::firstPartyDomains() {
    static const std::vector<std::string> list = {
        "facebook.com",  "www.facebook.com",  "m.facebook.com", "instagram.com", "www.instagram.com",
        "messenger.com", "www.messenger.com", "whatsapp.com",   "www.whatsapp.com", "meta.com",
        "www.meta.com",  "threads.net",       "www.threads.net",
    };
    return list;
}

FacebookTrackingBlocker& FacebookTrackingBlocker::shared() {
    static FacebookTrackingBlocker* instance = [] {
        auto* blocker = new FacebookTrackingBlocker();  // kept for the run
        // With the setting off nothing is compiled here; the observer registered next starts the
        // first compile once the setting is turned on. The observer may hold the bare pointer
        // because this instance is never deleted.
        if (settingOn()) blocker->compileRules();
        blocker->settingObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
            notifications::facebookTrackingSettingChanged, [blocker](const auto&) { blocker->settingChanged(); });
        return blocker;
    }();
    return *instance;
}

FacebookTrackingBlocker::FacebookTrackingBlocker(platform::WebViewPlatform* platform) : platform_(platform) {}

platform::WebViewPlatform* FacebookTrackingBlocker::platform() const {
    return platform_ ? platform_ : WebViewFactory::shared().platform();
}

void FacebookTrackingBlocker::settingChanged() {
    if (settingOn()) compileRules();
}

std::string FacebookTrackingBlocker::buildRulesJSON() {
    return buildRulesJSON(trackingDomains(), trackingPaths(), firstPartyDomains());
}

std::string FacebookTrackingBlocker::buildRulesJSON(const std::vector<std::string>& domains,
                                                    const std::vector<std::string>& paths,
                                                    const std::vector<std::string>& firstParty) {
    auto rule = [&](const std::string& entry) {
        return nlohmann::json{
            {"trigger",
             {{"url-filter", std::string("https?://([a-z0-9-]+\\.)*") + escapeForFilter(entry)},
              {"resource-type", {"script", "image", "raw", "fetch"}},
              {"unless-domain", firstParty}}},
            {"action", {{"type", "block"}}},
        };
    };
    nlohmann::json rules = nlohmann::json::array();
    for (const auto& d : domains) rules.push_back(rule(d));
    for (const auto& p : paths) rules.push_back(rule(p));
    try {
        // dump() throws when a string is not valid UTF-8; the caller then gets an empty rule array
        // instead of an exception.
        return rules.dump();
    } catch (const std::exception& error) {
        logLine(std::string("[FacebookBlocker] Failed to serialize rules: ") + error.what());
        return "[]";
    }
}

void FacebookTrackingBlocker::compileRules() { compileRules(buildRulesJSON()); }

void FacebookTrackingBlocker::compileRules(const std::string& json) {
    if (isCompiling_) return;
    auto* engine = platform();
    if (!engine) {
        logLine("[FacebookBlocker] Failed to compile rules: no web view engine");
        return;
    }
    // Set before the engine is called, so that a callback arriving at once finds the flag up and
    // clears it.
    isCompiling_ = true;
    // The callback may outlive this object. lifetime_ dies with it, so an expired weak pointer
    // means that `this` must not be touched; the check has to stay ahead of every member access.
    std::weak_ptr<const int> alive = lifetime_;
    engine->compileContentRuleList(kIdentifier, json,
                                   [this, alive](std::shared_ptr<platform::ContentRuleList> list, std::string error) {
                                       if (alive.expired()) return;
                                       // Cleared before the result is looked at, so a failed
                                       // compile does not bar the next request. After a failure
                                       // contentRuleList_ keeps whatever list it held before.
                                       isCompiling_ = false;
                                       if (!list) {
                                           logLine("[FacebookBlocker] Failed to compile rules: " + error);
                                           return;
                                       }
                                       contentRuleList_ = std::move(list);
                                       logLine("[FacebookBlocker] Content rules compiled successfully");
                                       // The browser's shared content reaches every open view at once.
                                       if (!platform_) {
                                           // Reached only by an instance that uses the factory's
                                           // engine; one constructed with its own engine leaves
                                           // the shared configuration alone.
                                           auto& shared = WebViewFactory::shared().sharedConfiguration;
                                           if (shared && shared->userContent) applyToConfiguration(*shared);
                                       }
                                   });
}

void FacebookTrackingBlocker::applyToConfiguration(platform::WebViewConfiguration& configuration) {
    if (!settingOn()) return;
    if (!contentRuleList_) {
        logLine("[FacebookBlocker] Rules not ready, will apply when compiled");
        return;
    }
    if (!configuration.userContent) configuration.userContent = std::make_shared<platform::UserContent>();
    // User content can be shared between configurations, so the same list may be offered
    // repeatedly. Identity is compared by pointer: a list from a later compile counts as a
    // different one.
    for (const auto& list : configuration.userContent->contentRuleLists())
        if (list == contentRuleList_) return;  // already there (the shared user content)
    configuration.userContent->addContentRuleList(contentRuleList_);
}

std::optional<Url> FacebookTrackingBlocker::stripTrackingParameters(const Url& url) {
    if (!settingOn()) return std::nullopt;
    return strippedURL(url);
}

// Splits the query at "&", drops the items whose name is a click identifier and joins the rest in
// their old order. "id=5&fbclid=abc&x=1" gives "id=5&x=1"; "fbclid=abc" alone leaves nothing, and
// the address loses its query altogether.
std::optional<Url> FacebookTrackingBlocker::strippedURL(const Url& url) {
    static const char* const kNames[] = {"fbclid", "fb_action_ids", "fb_action_types", "fb_source", "fb_ref"};
    const auto query = url.query();
    if (!query || query->empty()) return std::nullopt;
    std::vector<std::string> kept;
    bool dropped = false;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = query->find('&', start);
        const std::string item = query->substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The name is decoded for the comparison only, so "%66bclid=1" is caught too, while kept
        // items go back exactly as written. An item without "=" is all name.
        const std::string name = Url::percentDecode(item.substr(0, item.find('=')));
        bool strip = false;
        for (const char* n : kNames) strip = strip || name == n;
        if (strip) dropped = true;
        else kept.push_back(item);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::string joined;
    for (std::size_t i = 0; i < kept.size(); ++i) joined += (i ? "&" : "") + kept[i];
    // None tells the caller that the address can load as it is. NavigationActionPolicy relies on
    // this: it cancels and loads the stripped address instead, which must not be reported as
    // changed a second time.
    if (!dropped) return std::nullopt;
    return url.withQuery(kept.empty() ? std::nullopt : std::optional<std::string_view>(joined));
}

// ---- Banner removal --------------------------------------------------------------------------

const std::vector<std::string>& BannerRemovalService::adSelectors() {
    static const std::vector<std::string> list = {
        "ins.adsbygoogle",
        "iframe[id^=\"aswift_\"]",
        "iframe[src*=\"doubleclick.net\"]",
        "div[id^=\"div-gpt-ad\"]",
        "div[id^=\"google_ads_\"]",
        "iframe[id^=\"google_ads_iframe\"]",
        "iframe[src*=\"googlesyndication.com\"]",
        "iframe[src*=\"adnxs.com\"]",
        "iframe[src*=\"google.com/pagead\"]",
        "iframe[src*=\"amazon-adsystem.com\"]",
        "iframe[src*=\"criteo.com\"]",
        "iframe[src*=\"rubiconproject.com\"]",
        "iframe[src*=\"pubmatic.com\"]",
        "iframe[src*=\"openx.net\"]",
        "iframe[src*=\"casalemedia.com\"]",
        "iframe[src*=\"prebid\"]",
        "iframe[src*=\"indexww.com\"]",
        "iframe[src*=\"spotxchange.com\"]",
        "iframe[src*=\"moatads.com\"]",
        "[id^=\"taboola-\"]",
        ".trc_related_container",
        ".trc_rbox_container",
        ".OUTBRAIN",
        "[id^=\"outbrain_widget\"]",
    };
    return list;
}

std::string BannerRemovalService::buildInjectionScript(const std::vector<std::string>& selectors) {
    std::string css;
    // All selectors share one rule, and CSS discards a whole rule when one selector in its list is
    // invalid. A single malformed entry would therefore stop the hiding of all the others.
    for (std::size_t i = 0; i < selectors.size(); ++i) css += (i ? ",\n" : "") + selectors[i];
    css += " {\n  display: none !important;\n}";
    std::string escaped;
    for (char c : css) {
        // The style sheet is placed inside a JavaScript template literal, where a backslash, a
        // backtick or a dollar sign would otherwise change or end the text.
        if (c == '\\') escaped += "\\\\";
        else if (c == '`') escaped += "\\`";
        else if (c == '$') escaped += "\\$";  // no substitutions inside the template literal
        else escaped += c;
    }
    // The id check makes a repeated run harmless, and DOMContentLoaded puts the style back if it
    // vanished during parsing. The document element serves as parent while there is no head yet.
    // kRemovalScript looks for the same id, so both must change together.
    return "(function() {\n  'use strict';\n  var STYLE_ID = '__ombrel_banner_hide';\n  var css = `" + escaped +
           "`;\n  function inject() {\n    if (document.getElementById(STYLE_ID)) return;\n"
           "    var style = document.createElement('style');\n    style.id = STYLE_ID;\n    style.textContent = css;\n"
           "    (document.head || document.documentElement).appendChild(style);\n  }\n  inject();\n"
           "  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', inject);\n})();";
}

const std::string& BannerRemovalService::injectionScript() {
    static const std::string script = buildInjectionScript(adSelectors());
    return script;
}

}  // namespace ombrel
