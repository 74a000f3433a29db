#pragma once

// The scripts injected into every page the browser shows, in their order, with
// the moment and frames each runs in. Pages talk back to the browser only through
// the named message handlers these scripts post to (see `PageScriptMessageRouter`).

#include "Platform/UserContent.h"

#include <string>
#include <vector>

namespace ombrel::UserScriptCatalogue {

/// What the catalogue depends on.
struct Settings {
    bool autoCookieRejection = true;
    bool advancedCookieRejection = false;
    bool removeBanners = true;
    bool forwardConsole = false;  // user default "ombrel.log.jsconsole"

    /// The current settings and user default.
    static Settings current();
};

/// The user default that installs the console forwarder.
inline constexpr const char* kConsoleForwardingKey = "ombrel.log.jsconsole";

inline constexpr const char* kCookieDisabledStub = "(function() { /* Cookie consent auto-reject disabled */ })();";

/// The scripts for these settings, in installation order.
std::vector<platform::UserScript> scripts(const Settings& settings);

/// Replaces every user script of `content` with the catalogue (message handlers stay).
void installUserScripts(platform::UserContent& content, const Settings& settings = Settings::current());

/// The cookie-rejection engine with its advanced flag declared after its "'use strict';".
std::string cookieEngineSource(bool advanced);
/// Hides well-known consent overlays by style sheet before they paint.
const std::string& overlayHiderSource();

/// Reports whether the site shown is switched off and whether it already holds a
/// consent decision: {"disabled": bool, "handled": bool}.
extern const char* const kCookieStatusScript;

/// The page's own scripts of this catalogue.
extern const char* const kFullscreenInterceptorScript;
extern const char* const kClickTrackerScript;
extern const char* const kFrameLinkClickScript;
extern const char* const kWebAuthnHealthScript;
extern const char* const kMiddleClickScript;
extern const char* const kLargeDataLinkScript;
extern const char* const kConsoleForwarderScript;

}  // namespace ombrel::UserScriptCatalogue
