#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// What a reader sees of an HTML text, for deciding whether a page says enough to be
/// analysed. One linear pass (no backtracking, no recursion), so a page of megabytes
/// costs what reading it once costs.
namespace ombrel::PageContentHeuristic {

/// The visible text of `html`: script, style, noscript, template and head elements
/// go with their contents (any case, across lines), comments go, every other tag
/// becomes a blank, runs of white space collapse to one blank, both ends trimmed.
/// Stops once `maxBytes` bytes of text are gathered (the text then ends there).
std::string visibleText(std::string_view html, std::size_t maxBytes = std::string::npos);

}  // namespace ombrel::PageContentHeuristic
