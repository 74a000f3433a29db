/*
 * Turns text handed in from outside into a URL and decides whether it opens as a page, goes to the
 * share code or is turned away. `commandLineArgumentForOpening` makes an argument fit to pass on,
 * `urlFromOpenItem` reads such text into a `Url`, and `routeIncomingLink` picks the route. The
 * functions keep no state between calls.
 */
#include "App/IncomingLinks.h"

#include "Platform/UnicodeText.h"
#include "Sharing/ShareLinks.h"


#include <algorithm>
#include <filesystem>

namespace ombrel::app {

namespace {

// Takes an unsigned char so that bytes from 0x80 up, as in UTF-8 text, are not seen as negative
// and trimmed as controls.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

std::string pathExtension(const Url& url) {
    std::string path = url.decodedPath();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = last.rfind('.');
    // A leading dot marks a hidden file, not an extension: ".ombrelshare" gives "", while
    // "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0) return {};
    return last.substr(dot + 1);
}

// The comparison is case-sensitive; a file ending in ".OMBRELSHARE" is routed as an ordinary file
// address.
bool isShareFileUrl(const Url& url) { return url.isFileUrl() && pathExtension(url) == "ombrelshare"; }

bool isShareHostLink(const Url& url) {
    return (url.isOmbrelShareHost() || sharing::isOnShareLinkHost(url, sharing::shareLinkBase())) &&
           url.path().starts_with("/s/");
}

bool isPlainShareToken(std::string_view id) {
    if (id.empty() || id.size() > kMaxShareTokenLength) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        // Leaving out "/", "?", "#" and "%" means an id can't alter the structure of the link
        // built from it. Fixed ranges also keep the test independent of the locale.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::optional<Url> shareLinkForId(std::string_view id) {
    if (!isPlainShareToken(id)) return std::nullopt;
    return sharing::shareLink(sharing::shareLinkBase(), id);
}

// The order matters: share files and share links are also file or web addresses, so they must be
// tested before the general case near the end, which would open them as pages.
IncomingLinkDecision routeIncomingLink(const Url& url) {
    if (url.absoluteString().size() > kMaxIncomingLinkBytes) return {IncomingRoute::refused, std::nullopt};
    if (isShareFileUrl(url)) return {IncomingRoute::shareFile, url};
    if (isShareHostLink(url)) return {IncomingRoute::shareLink, url};
    if (url.scheme() == "ombrel" && url.host() == std::optional<std::string>("share")) {
        const std::string path = url.path();
        // `id` is a view into this string, which must stay alive while the view is used.
        std::string_view id = path;
        while (!id.empty() && id.front() == '/') id.remove_prefix(1);
        if (!id.empty()) {
            auto link = shareLinkForId(id);
            if (link) return {IncomingRoute::shareLink, link};
            return {IncomingRoute::droppedShareLink, std::nullopt};
        }
    }
    if (url.isHttpOrHttps() || url.isFileUrl()) return {IncomingRoute::openUrl, url};
    return {IncomingRoute::refused, std::nullopt};
}

std::optional<Url> urlFromOpenItem(std::string_view text) {
    // Measured before trimming, so control characters at the ends count towards the limit.
    if (text.size() > kMaxIncomingLinkBytes) return std::nullopt;
    while (!text.empty() && isControl(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && isControl(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    // Text starting with "/" is taken as a path without trying the URL parser.
    if (text.front() != '/') {
        if (auto url = Url::parse(text)) return url;
    }
    std::error_code error;
    // A relative path is resolved against this process's current directory. The file need not
    // exist, and the error code form reports failure without throwing.
    const auto absolute = std::filesystem::absolute(std::filesystem::path(std::string(text)), error);
    if (error) return std::nullopt;
    return Url::fromFilePath(absolute.string());
}

std::string commandLineArgumentForOpening(std::string_view argument, const std::string& currentDirectory) {
    if (unicode::isValidUtf8(argument)) return std::string(argument);
    const std::string text(argument);
    // A link ("scheme:…") keeps its shape; its bytes that are not plain ASCII are
    // escaped, which a URL parser reads back as the same bytes.
    const auto scheme = Url::uriScheme(text);
    // A "file:" link is left to the path handling at the end.
    if (scheme && *scheme != "file") {
        std::string escaped;
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (const unsigned char c : text) {
            // "%" is not escaped, so escapes already in the link are not doubled. Byte 0xE9
            // becomes "%E9": 0xE9 >> 4 is 14, "E", and 0xE9 & 0xF is 9.
            if (c >= 0x80 || c < 0x20 || c == 0x7f) {
                escaped += '%';
                escaped += kHex[c >> 4];
                escaped += kHex[c & 0xF];
            } else {
                escaped += static_cast<char>(c);
            }
        }
        return escaped;
    }
    // A path (or a "file:" link): the file's URI, escaped byte for byte.
    return Url::fileUriForArgument(text, currentDirectory).value_or(text);
}

}  // namespace ombrel::app
