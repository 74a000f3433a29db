/*
 * Picks the name under which a file held inside a blob: or data: address is saved. fileName drives
 * the work: it cleans the suggested name, and when that has no dot it asks dataAddressMediaType
 * for a type if the caller gave none, then appends what extensionForMediaType finds in the table.
 * The functions keep no state between calls.
 */
#include "Services/Downloads/InPageDownloadName.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

namespace ombrel::in_page_download {

namespace {

// Taking the byte as unsigned char matters: std::tolower is undefined for negative values, which a
// plain char above 127 can become.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string trimmedText(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kExtensions = {{
    {"image/jpeg", "jpg"},        {"image/png", "png"},
    {"image/gif", "gif"},         {"image/webp", "webp"},
    {"image/svg+xml", "svg"},     {"application/pdf", "pdf"},
    {"application/json", "json"}, {"application/zip", "zip"},
    {"text/plain", "txt"},        {"text/html", "html"},
    {"text/css", "css"},          {"text/javascript", "js"},
    {"application/javascript", "js"}, {"video/mp4", "mp4"},
    {"video/webm", "webm"},       {"audio/mpeg", "mp3"},
    {"audio/wav", "wav"},         {"application/octet-stream", "bin"},
}};

}  // namespace

bool isInPageAddress(const Url& source) {
    const std::string scheme = source.scheme();
    return scheme == "blob" || scheme == "data";
}

std::string extensionForMediaType(const std::string& mediaType) {
    // With no ";" find returns npos and the whole text is kept, so both " Image/PNG ; q=1" and
    // "image/png" give "png".
    const std::string essence = lowerCase(trimmedText(std::string_view(mediaType).substr(0, mediaType.find(';'))));
    for (const auto& [type, extension] : kExtensions)
        if (essence == type) return std::string(extension);
    return "bin";
}

std::string dataAddressMediaType(const std::string& address) {
    constexpr std::string_view kScheme = "data:";
    if (address.size() < kScheme.size() || lowerCase(address.substr(0, kScheme.size())) != kScheme) return {};
    const std::string_view rest = std::string_view(address).substr(kScheme.size());
    const std::string_view header = rest.substr(0, rest.find(','));
    const std::string type = lowerCase(trimmedText(header.substr(0, header.find(';'))));
    return type.empty() ? "text/plain" : type;
}

std::string fileName(const std::string& suggested, const Url& source, const std::string& mediaType) {
    std::string name = suggested;
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
    name = trimmedText(name);
    // The engine makes a name out of the address when the page names none: the tail of
    // a data address's content, a blob's identifier. Such a name is no name.
    // (The engine takes the address's text after its last "/", and may add an extension.)
    const std::string address = source.absoluteString();
    const std::string tail = address.substr(address.rfind('/') + 1);
    // A name that equals the tail, or the tail plus one extension, counts as made from the
    // address: for an address ending in "/1234" both "1234" and "1234.txt" do. The test for an
    // empty tail keeps a name such as ".profile", with nothing before its dot, from matching an
    // address that ends in "/".
    const bool madeFromAddress = !tail.empty() && (name == tail || name.substr(0, name.rfind('.')) == tail);
    if (name.empty() || name == "." || name == ".." || madeFromAddress) name = "download";
    if (name.find('.') == std::string::npos) {
        // A blob address declares no type, so without a given media type it yields an empty one
        // here and the extension "bin".
        const std::string type = mediaType.empty() ? dataAddressMediaType(address) : mediaType;
        name += "." + extensionForMediaType(type);
    }
    return name;
}

}  // namespace ombrel::in_page_download
