#pragma once

// Rules of naming a subtopic: which names are placeholders, which proposals of the AI
// backend are taken, and the website label used when the backend cannot name it. No
// state; the view model runs the naming (BrowserViewModelSubtopicNaming.cpp).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::subtopic_naming {

/// Trimmed and lower-cased, one of "topic", "new topic", "untitled", "untitled topic",
/// "subtopic", "new subtopic", "untitled subtopic", "loading...".
bool isPlaceholder(std::string_view name);
/// The first label of a host, after leading "www", "www2", "m", "mobile", "en" and
/// "app" labels (never its last label); "" for an empty host.
std::string primaryLabel(std::string_view host);
/// The primary label most of the hosts give (ties: the first in alphabetical order),
/// its first letter upper-cased; none without a label.
std::optional<std::string> domainFallback(const std::vector<std::string>& hosts);
/// The proposal as stored, when it is taken for a subtopic named `current`: not blank
/// nor a placeholder, at most 40 characters, or at least 10 shorter than a current name
/// over 40.
std::optional<std::string> usable(const std::optional<std::string>& proposal, const std::string& current);

}  // namespace ombrel::subtopic_naming
