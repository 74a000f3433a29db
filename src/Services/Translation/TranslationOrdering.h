#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

/// The order in which a page's strings go to the translator: text in view first (top
/// down), then the text nearest below the viewport, then the nearest above it, then
/// text of unknown position in page order.
namespace ombrel::translation::ordering {

struct Item {
    /// The string's position in the page's list.
    int index = 0;
    /// Its element's top edge relative to the viewport (0 is the top of the visible
    /// area); none when the page gave none.
    std::optional<double> top;
};

/// The items' indexes in dispatch order, one per item.
std::vector<int> order(const std::vector<Item>& items, double viewportHeight);

/// Translated strings in dispatch order to page positions: string i goes under
/// `order[i]`, for i below both lengths; a repeated index keeps the later string.
std::map<int, std::string> dePermute(const std::vector<std::string>& translated, const std::vector<int>& order);

/// A progress report keyed by dispatch position to page positions; keys outside the
/// order list are dropped.
std::map<int, std::string> remapProgress(const std::map<int, std::string>& progress, const std::vector<int>& order);

}  // namespace ombrel::translation::ordering
