#pragma once

#include "Models/SiteNode.h"

#include <optional>
#include <string>
#include <vector>

namespace ombrel::app {

/// One entry of the trough beside the page: a page of the site node on show.
struct TroughEntry {
    Page page;
    bool isPinned = false;
    /// The page the viewer shows.
    bool isActive = false;
    bool operator==(const TroughEntry&) const = default;
};

/// The trough of a site node: its pinned pages in pin order, then its other live pages,
/// the one visited most recently first. `activePageId`: the page on screen.
std::vector<TroughEntry> troughEntries(const SiteNode& node, const std::optional<Uuid>& activePageId);

/// What the site header over the trough shows: the site's host (or the address when it
/// has none).
std::string siteHeaderTitle(const SiteNode& node);

}  // namespace ombrel::app
