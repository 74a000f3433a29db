#pragma once

#include "Platform/DefaultBrowserRegistry.h"

#include <string>
#include <vector>

namespace ombrel::app {

/// What the desktop answered when asked to open web addresses with Ombrel.
struct DefaultBrowserOutcome {
    /// The schemes ("http", "https") whose handler is not Ombrel after asking.
    std::vector<std::string> refusedSchemes;
    /// The desktop has no entry for Ombrel, so it cannot hand it anything.
    bool entryMissing = false;
    /// Web pages saved as files ("text/html") still open in another application.
    bool htmlFilesRefused = false;
    bool accepted() const { return refusedSchemes.empty(); }
    bool operator==(const DefaultBrowserOutcome&) const = default;
};

/// Ombrel's installed desktop entry ("app.ombrel.Ombrel.desktop").
std::string ombrelDesktopId();

/// Asks the desktop, through its own default-application call, to hand http and https
/// addresses and web pages saved as files ("text/html") to the desktop entry
/// `desktopId`, then reads back which application each has now: the desktop may
/// refuse (no such entry installed, a settings file it cannot write, a policy) and
/// say nothing about it.
DefaultBrowserOutcome makeDefaultBrowser(platform::DefaultBrowserRegistry& registry, const std::string& desktopId);

/// The line the default-browser card shows when the desktop refused.
std::string defaultBrowserRefusalMessage(const DefaultBrowserOutcome& outcome);

}  // namespace ombrel::app
