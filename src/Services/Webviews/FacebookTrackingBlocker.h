#pragma once

#include "Platform/NotificationCenter.h"
#include "Platform/Url.h"
#include "Platform/UserContent.h"
#include "Platform/WebViewConfiguration.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

namespace platform {
class WebViewPlatform;
}

/// Blocks the social network's tracking pixels, scripts and plug-ins on every site
/// that is not one of its owner's own, through a content-rule list the engine
/// compiles, and strips its click identifiers from addresses before they load.
/// Follows the setting `blockFacebookTracking`. Main thread only.
class FacebookTrackingBlocker {
public:
    /// The rule list's identifier in the engine's store.
    static constexpr const char* kIdentifier = "FacebookTrackingBlocker";

    /// The instance of the run; compiles on first use when the setting is on.
    static FacebookTrackingBlocker& shared();

    /// Compiles through `platform` (none: the web view factory's engine).
    explicit FacebookTrackingBlocker(platform::WebViewPlatform* platform = nullptr);

    /// Adds the compiled list to a new configuration's user content when the setting
    /// is on and the list is ready.
    void applyToConfiguration(platform::WebViewConfiguration& configuration);
    /// The setting changed: compiles again when it is on.
    void settingChanged();

    std::shared_ptr<platform::ContentRuleList> contentRuleList() const { return contentRuleList_; }
    bool isCompiling() const { return isCompiling_; }

    /// The address without the click identifiers, or none when the setting is off or
    /// there was nothing to strip.
    static std::optional<Url> stripTrackingParameters(const Url& url);
    /// The same without reading the setting.
    static std::optional<Url> strippedURL(const Url& url);

    /// The rule list in the engine's content-blocker format. The lists default to the
    /// tracker's hosts, its tracking paths and its owner's own sites.
    static std::string buildRulesJSON();
    static std::string buildRulesJSON(const std::vector<std::string>& trackingDomains,
                                      const std::vector<std::string>& trackingPaths,
                                      const std::vector<std::string>& firstPartyDomains);
    static const std::vector<std::string>& trackingDomains();
    static const std::vector<std::string>& trackingPaths();
    static const std::vector<std::string>& firstPartyDomains();

    /// Compiles `json` (the rules of this blocker by default); a request while one
    /// runs is dropped.
    void compileRules();
    void compileRules(const std::string& json);

private:
    platform::WebViewPlatform* platform() const;

    platform::WebViewPlatform* platform_ = nullptr;
    std::shared_ptr<platform::ContentRuleList> contentRuleList_;
    bool isCompiling_ = false;
    platform::ObserverToken settingObserver_;
    std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

/// Hides well-known advertising containers with one style sheet injected into pages.
class BannerRemovalService {
public:
    static const std::vector<std::string>& adSelectors();
    /// The page script, built once from the selectors.
    static const std::string& injectionScript();
    /// Builds the script for any selector list (escaped for its template literal).
    static std::string buildInjectionScript(const std::vector<std::string>& selectors);
    /// Removes the style sheet from a page again.
    static constexpr const char* kRemovalScript =
        "(function() { var el = document.getElementById('__ombrel_banner_hide'); if (el) el.remove(); })();";
    static constexpr const char* kDisabledStub = "(function() { /* Banner removal disabled */ })();";
};

}  // namespace ombrel
