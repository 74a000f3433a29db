#pragma once

#include "Platform/Url.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::app {

/// The longest link taken from outside (command line, the running instance's open
/// and URL events, share links), in bytes; common browsers stop near here too.
inline constexpr std::size_t kMaxIncomingLinkBytes = 32 * 1024;
/// The longest share id: ids are short tokens.
inline constexpr std::size_t kMaxShareTokenLength = 128;

/// Where a file or link handed in from outside goes.
enum class IncomingRoute {
    shareFile,      ///< a ".ombrelshare" file: to the share importer
    shareLink,      ///< a share link (as given, or built from an "ombrel://share/<id>" link)
    droppedShareLink,  ///< an "ombrel://share/<id>" link whose id is unusable: taken, nothing opens
    openUrl,        ///< an http, https or file address: to the page viewer
    refused,        ///< any other scheme: not opened
};

struct IncomingLinkDecision {
    IncomingRoute route = IncomingRoute::refused;
    /// What to hand on: the share file, the share link to fetch, or the address to open.
    std::optional<Url> url;
};

/// Decides where an incoming file or link goes. Only http, https and file addresses
/// and the share forms are let in; every other scheme, and any address longer than
/// `kMaxIncomingLinkBytes`, is refused.
IncomingLinkDecision routeIncomingLink(const Url& url);

/// A file URL whose path extension is exactly "ombrelshare".
bool isShareFileUrl(const Url& url);

/// The extension of the URL's last path component ("" when it has none).
std::string pathExtension(const Url& url);

/// A URL on one of the share service's hosts whose path begins with "/s/".
bool isShareHostLink(const Url& url);

/// Letters, digits, "-" and "_" only, not empty and at most `kMaxShareTokenLength`
/// long: the only ids that become a share link.
bool isPlainShareToken(std::string_view id);

/// The share link for an id taken from an "ombrel://share/<id>" link.
std::optional<Url> shareLinkForId(std::string_view id);

/// Reads the address of one item handed to the application: the text with control
/// characters trimmed at both ends, parsed as a URL, or else taken as a file path.
/// Text longer than `kMaxIncomingLinkBytes` gives no value.
std::optional<Url> urlFromOpenItem(std::string_view text);

/// A command-line argument as the application's open handling takes it, so that it
/// reaches a running instance intact: valid UTF-8 is kept as it is; anything else
/// becomes a "file://" URI (a path, made absolute against `currentDirectory`) or the
/// link with its stray bytes percent-encoded, so that no byte is lost on the way.
std::string commandLineArgumentForOpening(std::string_view argument, const std::string& currentDirectory);

}  // namespace ombrel::app
