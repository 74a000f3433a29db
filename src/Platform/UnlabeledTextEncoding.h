#pragma once

#include <cstddef>
#include <string_view>

namespace ombrel::platform {

/// How a page that names no character set is read. The view reads such a page as UTF-8;
/// a page whose bytes are not UTF-8 is a page of the older Western set (windows-1252),
/// the set such pages were written in before, and is read again in it.
namespace unlabeled_text {

/// The most of a page's start that is looked at.
constexpr std::size_t kSniffBytes = 1024 * 1024;

/// Whether a page answered with `contentType` is an HTML or plain-text page (the pages
/// a character set is read for).
bool isTextPage(std::string_view contentType);
/// Whether such a page's type names no character set (its body is then worth a look).
bool namesNoSet(std::string_view contentType);

/// Whether a page answered with `contentType` whose body starts with `head` (its first
/// `kSniffBytes` at most; `whole` when that is the whole body) is to be read again as
/// Western text: an HTML or plain-text page with no character set in its type, no byte
/// order mark, no set declared in its first kilobyte (where the engine looks for one)
/// and bytes that are not UTF-8 (a sequence cut at the end of a partial head aside).
bool readsAsWestern(std::string_view contentType, std::string_view head, bool whole);

/// Whether the page names a Western set itself (in its type or, for HTML, in its first
/// kilobyte): such a page is read as Western text whatever the view was told.
bool namesWesternSet(std::string_view contentType, std::string_view head);

}  // namespace unlabeled_text
}  // namespace ombrel::platform
