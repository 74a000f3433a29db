/*
 * Sorts page strings for dispatch and maps results back. `order` returns page indexes by dispatch
 * position, and the other two functions need that same list to undo the sort.
 */
#include "Services/Translation/TranslationOrdering.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace ombrel::translation::ordering {

// Each item gets a band, then a distance within it. With a viewport of 800, tops of 900, 100, -50
// and none fall in bands 1, 0, 2 and 3, so the second item goes first, then the first, third and
// fourth. A top of exactly 800 already counts as below.
std::vector<int> order(const std::vector<Item>& items, double viewportHeight) {
    struct Keyed {
        int band;
        double distance;
        std::size_t position;
        int index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(items.size());
    for (std::size_t p = 0; p < items.size(); ++p) {
        const auto& top = items[p].top;
        // A NaN distance would break the strict ordering the sort relies on, so non-finite tops
        // join the unknown ones.
        if (!top || !std::isfinite(*top))
            keyed.push_back({3, 0, p, items[p].index});
        else if (*top < 0)
            keyed.push_back({2, -*top, p, items[p].index});
        else if (*top >= viewportHeight)
            keyed.push_back({1, *top, p, items[p].index});
        else
            keyed.push_back({0, *top, p, items[p].index});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return std::tie(a.band, a.distance, a.position) < std::tie(b.band, b.distance, b.position);
    });
    std::vector<int> indexes;
    indexes.reserve(keyed.size());
    for (const auto& k : keyed) indexes.push_back(k.index);
    return indexes;
}

std::map<int, std::string> dePermute(const std::vector<std::string>& translated, const std::vector<int>& order) {
    std::map<int, std::string> byPage;
    // With order {2, 0}, the first translated string goes to page position 2 and the second to 0.
    for (std::size_t i = 0; i < translated.size() && i < order.size(); ++i) byPage[order[i]] = translated[i];
    return byPage;
}

std::map<int, std::string> remapProgress(const std::map<int, std::string>& progress, const std::vector<int>& order) {
    std::map<int, std::string> byPage;
    for (const auto& [position, text] : progress)
        if (position >= 0 && static_cast<std::size_t>(position) < order.size()) byPage[order[position]] = text;
    return byPage;
}

}  // namespace ombrel::translation::ordering
