/*
 * Keeps navigations in the order they were held, so that a later response can claim one by its
 * address: the page's response takes the newest match, a frame's response drops the oldest, and a
 * commit clears those held before the last load start.
 */
#include "Platform/HeldNavigations.h"

#include <algorithm>

namespace ombrel::platform {

bool HeldNavigations::shouldHold(const NavigationAction& action) {
    if (action.opensNewWindow || !action.url.isHttpOrHttps()) return false;
    if (action.type == NavigationType::backForward || action.type == NavigationType::reload) return false;
    return !action.isRedirect && !action.isUserGesture;
}

void HeldNavigations::hold(const std::string& address, NavigationAction action) {
    held_.push_back(Entry{next_++, address, std::move(action)});
    while (held_.size() > kLimit) held_.pop_front();
}

std::optional<NavigationAction> HeldNavigations::takeForPage(const std::string& address) {
    const auto it = std::find_if(held_.rbegin(), held_.rend(), [&](const Entry& e) { return e.address == address; });
    if (it == held_.rend()) return std::nullopt;
    auto action = std::move(it->action);
    // The base() of a reverse iterator points one past its element, so stepping on first makes it
    // name the found entry.
    held_.erase(std::next(it).base());
    return action;
}

void HeldNavigations::forgetFrameLoad(const std::string& address) {
    const auto it = std::find_if(held_.begin(), held_.end(), [&](const Entry& e) { return e.address == address; });
    if (it != held_.end()) held_.erase(it);
}

void HeldNavigations::pageCommitted() {
    std::erase_if(held_, [&](const Entry& e) { return e.sequence < startedAt_; });
}

}  // namespace ombrel::platform
