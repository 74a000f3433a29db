#pragma once

#include "Sharing/ShareBundle.h"
#include "Sharing/ShareDisplayName.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrel::sharing {

/// Turns one topic, or one whole map, of the map's topic list into a bundle held in
/// memory: the records that go in (deleted ones left out, placeholder names replaced,
/// local documents at their published copies), the payload's digest, the manifest and,
/// on request, the pages' cached hero images. Writes nothing; the list is read once.
class ShareBundleBuilder {
public:
    /// A page's image: its file name in the share and its bytes; none without one.
    using ImageLoader = std::function<std::optional<std::pair<std::string, std::string>>(const Url&)>;

    /// The hero image the thumbnail cache holds for the page, under
    /// "hero_<SHA-256 of the page identity>.jpg" (pages of one identity share it).
    static std::optional<std::pair<std::string, std::string>> defaultImageLoader(const Url& pageURL);
    /// A page's image: its file name in the share and its size in bytes; none without one.
    using ImageSizer = std::function<std::optional<std::pair<std::string, std::uintmax_t>>(const Url&)>;
    /// The name and size of the image `defaultImageLoader` would give, without reading it.
    static std::optional<std::pair<std::string, std::uintmax_t>> defaultImageSize(const Url& pageURL);

    /// A topic bundle. `branches` is every topic of every map (deleted ones included);
    /// throws `ShareError(branchNotInGraph)` when none has the topic's id, else works
    /// from the given copy. Throws `ShareError(encodingFailed)`.
    static ShareBundle buildTopic(const Branch& branch, const std::vector<Branch>& branches, bool includeImages,
                                  const std::string& appVersion, Date now, const ImageLoader& imageLoader,
                                  const SummaryURLResolver& summaryURLResolver);
    /// A map bundle of the map's live topics in list order (hidden, closed and pinned
    /// ones too); a placeholder map name takes the first usable topic name.
    static ShareBundle buildMap(const Map& map, const std::vector<Branch>& branches, bool includeImages,
                                const std::string& appVersion, Date now, const ImageLoader& imageLoader,
                                const SummaryURLResolver& summaryURLResolver);
};

}  // namespace ombrel::sharing
