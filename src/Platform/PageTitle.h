#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrel::platform::PageTitle {

/// The most of a page's title the program keeps: a title bar's worth. A page may set
/// a title of megabytes; every title read from a web view, and every name given to a
/// topic or page, is cut to this first.
inline constexpr std::size_t kMaxCharacters = 300;
inline constexpr std::size_t kMaxBytes = 2048;

/// The title as one line (`unicode::singleLine`), cut on a character boundary to the
/// limits above. Reads only a few times the limits of a longer text.
std::string bounded(std::string_view title);

}  // namespace ombrel::platform::PageTitle

namespace ombrel::platform::PageDescription {

/// The most of a page's description the program keeps (the page's own, or a summary
/// an AI backend wrote of it): a paragraph's worth.
inline constexpr std::size_t kMaxCharacters = 1000;
inline constexpr std::size_t kMaxBytes = 8192;

/// The description trimmed and cut on a character boundary to the limits above; its
/// line breaks stay, its other control characters (NUL among them) and direction
/// controls go (`unicode::withoutControlCharacters`).
std::string bounded(std::string_view description);

}  // namespace ombrel::platform::PageDescription
