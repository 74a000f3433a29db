#pragma once

#include "Models/Branch.h"
#include "Platform/Url.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::sharing {

/// Maps a page address to the one a share carries: the same address, another one (a
/// local document's published copy), or none (the page stays out of the share).
using SummaryURLResolver = std::function<std::optional<Url>(const Url&)>;

/// Names that say nothing about the content ("Loading...", "New Topic", "Untitled", …)
/// replaced by something taken from it, deleted records left out, and local documents
/// pointed at their published copies: what a shared topic looks like to someone who
/// never saw the sender's map. Pure functions on copies.
namespace ShareDisplayName {

/// Empty after trimming, or one of the placeholder names (exact, case-sensitive).
bool isPlaceholder(std::string_view name);
/// The trimmed name when it is not a placeholder, else the first trimmed fallback that
/// is not one, else "Untitled".
std::string resolve(std::string_view name, const std::vector<std::optional<std::string>>& fallbacks);
/// The URL's host without a leading "www."; none without a host.
std::optional<std::string> displayHost(const Url& url);
/// A copy without deleted site nodes, pages and subtopics, every placeholder name of
/// its pages, site nodes, subtopics and itself replaced.
Branch liveSanitizedBranch(const Branch& branch);
/// A copy whose pages take the resolver's address (a moved page keeps its id, text and
/// visit dates but loses its start-up and order stamps) or are left out; a site node
/// left without pages is left out too.
Branch applyingSummaryResolver(const SummaryURLResolver& resolver, Branch branch);

}  // namespace ShareDisplayName

}  // namespace ombrel::sharing
