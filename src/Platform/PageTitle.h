#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrel::platform::PageTitle {

/// The most of a page's title the program keeps: a title bar's worth. A page may set
/// a title of megabytes; every title read from a web view is cut to this first.
inline constexpr std::size_t kMaxCharacters = 300;
inline constexpr std::size_t kMaxBytes = 2048;

/// The title cut on a character boundary to the limits above (as given when shorter).
std::string bounded(std::string_view title);

}  // namespace ombrel::platform::PageTitle
