#pragma once

#include "Platform/WebViewTypes.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace ombrel::platform {

/// Navigations a page started whose frame the engine does not name when it asks
/// about them. WebKitGTK asks about a frame's navigation and the page's alike; only
/// the main resource's response tells them apart. Such a navigation is let through
/// and held here under its address: when the page's own response for that address
/// comes, it was the page's navigation and is decided then; when a frame's does, it
/// was the frame's and is forgotten. At most `kLimit` are held (a frame whose load
/// never answers is dropped in time). Main thread only.
class HeldNavigations {
public:
    static constexpr std::size_t kLimit = 32;

    /// Whether a navigation is held: one the page started by itself (no click or key
    /// of the user's) to an http(s) address, in the view itself. What the user clicks,
    /// history steps, reloads and server redirects (told apart by the page's load
    /// state instead) are decided at once.
    static bool shouldHold(const NavigationAction& action);

    void hold(const std::string& address, NavigationAction action);
    /// The latest navigation held for `address`, taken out: the page's own response came.
    std::optional<NavigationAction> takeForPage(const std::string& address);
    /// Forgets the oldest navigation held for `address`: a frame's response came.
    void forgetFrameLoad(const std::string& address);
    /// The page started a load: what was held until now belongs to it or to its frames.
    void pageLoadStarted() { startedAt_ = next_; }
    /// The page committed a new document: what was held before its load started is
    /// of the document it replaced.
    void pageCommitted();
    bool empty() const { return held_.empty(); }
    std::size_t size() const { return held_.size(); }

private:
    struct Entry {
        std::uint64_t sequence;
        std::string address;
        NavigationAction action;
    };
    std::deque<Entry> held_;
    std::uint64_t next_ = 0;
    std::uint64_t startedAt_ = 0;
};

}  // namespace ombrel::platform
