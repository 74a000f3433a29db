/*
 * Checks the text of an absolute URL once, records where its parts lie, and answers later
 * questions by cutting those parts out of the one stored string. `parse` escapes or refuses raw
 * characters and hands over to `build`, which checks the structure and fills in the positions that
 * the accessors rely on. User, password, host and query items are decoded on reading, while path,
 * query and fragment come back still encoded unless `decodedPath` is used. The methods that change
 * a part assemble new text and go through `build` again, since the old positions would not fit it.
 * GLib does the relative resolution, the conversion of file names and the host name conversion.
 */
#include "Platform/Url.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

namespace ombrel {

namespace {

bool isSchemeChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Needs a character that `isHex` accepts: 'F' and 'f' both give 5 + 10 = 15, but other characters
// give meaningless numbers.
int percentHexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return (std::tolower(static_cast<unsigned char>(c)) - 'a') + 10;
}

bool isUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Characters a URL may hold as they are (RFC 3986 reserved + unreserved + '%').
bool isUrlChar(unsigned char c) {
    if (isUnreserved(c)) return true;
    switch (c) {
        case ':': case '/': case '?': case '#': case '[': case ']': case '@': case '!': case '$': case '&':
        case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%':
            return true;
        default:
            return false;
    }
}

/// The bytes `parse` keeps as they are: ASCII letters and digits and the other URL
/// characters of `isUrlChar`.
constexpr std::array<bool, 256> kKeptAsIs = [] {
    std::array<bool, 256> kept{};
    for (int c = 'a'; c <= 'z'; ++c) kept[static_cast<std::size_t>(c)] = true;
    for (int c = 'A'; c <= 'Z'; ++c) kept[static_cast<std::size_t>(c)] = true;
    for (int c = '0'; c <= '9'; ++c) kept[static_cast<std::size_t>(c)] = true;
    // Must hold the same set as `isUrlChar`. `parse` uses this table up to the first byte that
    // needs work and `isUrlChar` after it, so a difference would make a character's treatment
    // depend on its position.
    for (const char c : std::string_view("-._~:/?#[]@!$&'()*+,;=%")) kept[static_cast<unsigned char>(c)] = true;
    return kept;
}();

}  // namespace

// Works on bytes, so "%C3%A9" becomes the two UTF-8 bytes of "é". A '%' without two hex digits
// after it is copied as it is ("100%" stays "100%"), and '+' is not turned into a space.
std::string Url::percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) &&
            isHex(text[i + 2])) {
            out.push_back(static_cast<char>(percentHexValue(text[i + 1]) * 16 + percentHexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Escapes byte by byte, leaving unreserved characters and those in `keep`. A '%' is escaped too
// unless `keep` has it, so text that is already encoded would be encoded twice: "a%20b" becomes
// "a%2520b".
std::string Url::percentEncode(std::string_view text, std::string_view keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (isUnreserved(c) || keep.find(static_cast<char>(c)) != std::string_view::npos) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

std::optional<Url> Url::parse(std::string_view input) {
    if (input.empty()) return std::nullopt;
    // Most text needs no escaping: it is taken in one piece.
    std::size_t plain = 0;
    while (plain < input.size() && kKeptAsIs[static_cast<unsigned char>(input[plain])]) ++plain;
    if (plain == input.size()) return build(std::string(input));
    std::string text;
    text.reserve(input.size() + 16);
    text.append(input.substr(0, plain));
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : input.substr(plain)) {
        // Control characters and spaces make the whole input fail instead of being escaped.
        if (c < 0x20 || c == 0x7F || c == ' ') return std::nullopt;
        // Each byte of a UTF-8 sequence gets its own escape, so "é" becomes "%C3%A9". An existing
        // '%' is a URL character and passes through below, which keeps earlier escapes from being
        // encoded again.
        if (c >= 0x80) {
            text.push_back('%');
            text.push_back(kHex[c >> 4]);
            text.push_back(kHex[c & 0x0F]);
        } else if (!isUrlChar(c)) {
            // Characters such as '"', '<', '>', '\\', '^', '`', '{', '|', '}' are encoded.
            text.push_back('%');
            text.push_back(kHex[c >> 4]);
            text.push_back(kHex[c & 0x0F]);
        } else {
            text.push_back(static_cast<char>(c));
        }
    }
    return build(std::move(text));
}

std::optional<Url> Url::build(std::string text) {
    // Keeps each offset and length below `UINT32_MAX`.
    if (text.size() >= UINT32_MAX) return std::nullopt;
    Url url;
    url.text_ = std::move(text);
    const std::string& s = url.text_;

    // Scheme.
    const std::size_t colon = s.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(s[0]))) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i)
        if (!isSchemeChar(s[i])) return std::nullopt;
    url.scheme_ = {0, colon, true};

    // Percent escapes must be well formed.
    for (std::size_t i = s.find('%'); i != std::string::npos; i = s.find('%', i + 1)) {
        // Checked over the whole text before splitting, so a stray '%' in any part refuses the
        // URL.
        if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return std::nullopt;
    }

    std::size_t pos = colon + 1;
    // The fragment is found first because it runs to the end of the text: in "x:a#b?c" the '?'
    // belongs to the fragment and there is no query.
    const std::size_t hashPos = s.find('#', pos);
    const std::size_t end = hashPos == std::string::npos ? s.size() : hashPos;
    if (hashPos != std::string::npos) url.fragment_ = {hashPos + 1, s.size() - hashPos - 1, true};
    const std::size_t queryPos = s.find('?', pos);
    const std::size_t pathEnd = (queryPos == std::string::npos || queryPos > end) ? end : queryPos;
    if (queryPos != std::string::npos && queryPos < end) url.query_ = {queryPos + 1, end - queryPos - 1, true};

    if (s.compare(pos, 2, "//") == 0 && pos + 2 <= pathEnd) {
        url.hasAuthority_ = true;
        pos += 2;
        std::size_t authEnd = s.find('/', pos);
        if (authEnd == std::string::npos || authEnd > pathEnd) authEnd = pathEnd;
        std::size_t hostStart = pos;
        // The last '@' inside the authority ends the user info, so "a@b@h" gives the user "a@b"
        // and the host "h". An '@' in the path is past `authEnd` and does not count.
        const std::size_t at = s.rfind('@', authEnd == 0 ? 0 : authEnd - 1);
        if (at != std::string::npos && at >= pos && at < authEnd) {
            // The first colon splits user from password, so later ones stay in the password:
            // "u:p:q@h" gives "u" and "p:q".
            const std::size_t pw = s.find(':', pos);
            if (pw != std::string::npos && pw < at) {
                url.user_ = {pos, pw - pos, true};
                url.password_ = {pw + 1, at - pw - 1, true};
            } else {
                url.user_ = {pos, at - pos, true};
            }
            hostStart = at + 1;
        }
        std::size_t hostEnd = authEnd;
        // A bracketed host has colons of its own, so the port is looked for after the ']'. The
        // brackets are left out of `host_`, and what follows them must be a colon or the end of
        // the authority.
        if (hostStart < authEnd && s[hostStart] == '[') {
            const std::size_t close = s.find(']', hostStart);
            if (close == std::string::npos || close >= authEnd) return std::nullopt;
            url.host_ = {hostStart + 1, close - hostStart - 1, true};
            hostEnd = close + 1;
            if (hostEnd < authEnd && s[hostEnd] != ':') return std::nullopt;
        } else {
            const std::size_t portColon = s.find(':', hostStart);
            if (portColon != std::string::npos && portColon < authEnd) hostEnd = portColon;
            url.host_ = {hostStart, hostEnd - hostStart, hostEnd > hostStart};
            for (std::size_t i = hostStart; i < hostEnd; ++i) {
                const char c = s[i];
                if (c == '[' || c == ']' || c == '@') return std::nullopt;
            }
        }
        if (hostEnd < authEnd && s[hostEnd] == ':') {
            const std::size_t portStart = hostEnd + 1;
            for (std::size_t i = portStart; i < authEnd; ++i)
                if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
            // Five digits at most keep the value within 99999, which `port()` can convert without
            // overflow. A colon with no digits is accepted and leaves the port absent.
            if (authEnd - portStart > 5) return std::nullopt;
            if (authEnd > portStart) url.port_ = {portStart, authEnd - portStart, true};
        }
        pos = authEnd;
    }
    // The path is present even when empty. Without an authority it starts right after the scheme's
    // colon, so "mailto:a@b" has the path "a@b". `rebuilt` relies on its start as the end of
    // everything before it.
    url.path_ = {pos, pathEnd - pos, true};
    return url;
}

Url Url::fromFilePath(std::string_view absolutePath) {
    auto url = build("file://" + percentEncode(absolutePath, "/!$&'()*+,;=:@"));
    return url ? *url : Url();
}

std::optional<Url> Url::resolve(std::string_view reference) const {
    GError* error = nullptr;
    std::string ref(reference);
    // The encoded flag keeps escapes from being decoded, which could turn a "%2F" inside a segment
    // into a separator.
    char* resolved = g_uri_resolve_relative(text_.c_str(), ref.c_str(), G_URI_FLAGS_ENCODED, &error);
    if (!resolved) {
        if (error) g_error_free(error);
        return std::nullopt;
    }
    std::unique_ptr<char, decltype(&g_free)> owner(resolved, &g_free);
    // `parse` copies the text before `owner` frees it on return.
    return parse(resolved);
}

std::string Url::scheme() const {
    std::string out = piece(scheme_);
    // The stored text keeps its own letter case, so comparisons such as the one in `isHttpOrHttps`
    // depend on this lowering.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::optional<std::string> Url::host() const {
    if (!host_.present() || host_.length == 0) return std::nullopt;
    return percentDecode(piece(host_));
}

std::optional<int> Url::port() const {
    if (!port_.present()) return std::nullopt;
    // Cannot throw, because `build` marks a port present after finding one to five digits.
    return std::stoi(piece(port_));
}

std::optional<std::string> Url::user() const {
    if (!user_.present()) return std::nullopt;
    return percentDecode(piece(user_));
}

std::optional<std::string> Url::password() const {
    if (!password_.present()) return std::nullopt;
    return percentDecode(piece(password_));
}

std::string Url::path() const { return piece(path_); }

std::string Url::decodedPath() const { return percentDecode(piece(path_)); }

std::optional<std::string> Url::query() const {
    // A present but empty query ("x:a?") gives an empty string, not none, so `rebuilt` can keep
    // the bare '?'.
    if (!query_.present()) return std::nullopt;
    return piece(query_);
}

std::optional<std::string> Url::fragment() const {
    if (!fragment_.present()) return std::nullopt;
    return piece(fragment_);
}

std::optional<std::string> Url::uriScheme(std::string_view text) {
    std::unique_ptr<char, decltype(&g_free)> scheme(g_uri_parse_scheme(std::string(text).c_str()), &g_free);
    if (!scheme) return std::nullopt;
    return std::string(scheme.get());
}

std::optional<std::string> Url::fileUriForArgument(std::string_view argument, std::string_view currentDirectory) {
    std::string path(argument);
    if (path.starts_with("file://")) {
        std::unique_ptr<char, decltype(&g_free)> local(g_filename_from_uri(path.c_str(), nullptr, nullptr), &g_free);
        if (local) path = local.get();
    }
    if (!g_path_is_absolute(path.c_str())) path = std::string(currentDirectory) + "/" + path;
    // Resolves "." and ".." by text alone, without following links or needing the file to exist:
    // "a/../b.html" in "/home" becomes "/home/b.html". The URI conversion after it needs an
    // absolute path.
    std::unique_ptr<char, decltype(&g_free)> canonical(g_canonicalize_filename(path.c_str(), nullptr), &g_free);
    std::unique_ptr<char, decltype(&g_free)> uri(g_filename_to_uri(canonical.get(), nullptr, nullptr), &g_free);
    if (!uri) return std::nullopt;
    return std::string(uri.get());
}

std::optional<std::string> Url::asciiHostname(std::string_view host) {
    std::unique_ptr<char, decltype(&g_free)> ascii(g_hostname_to_ascii(std::string(host).c_str()), &g_free);
    if (!ascii) return std::nullopt;
    return std::string(ascii.get());
}

std::string addressWithoutUserInfo(std::string_view address) {
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0 || address.substr(colon + 1, 2) != "//") return std::string(address);
    if (!std::isalpha(static_cast<unsigned char>(address[0]))) return std::string(address);
    for (std::size_t i = 0; i < colon; ++i)
        if (!isSchemeChar(address[i])) return std::string(address);
    std::string scheme(address.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme == "file") return std::string(address);
    const std::size_t start = colon + 3;
    // The engine ends a web address's authority at a backslash too.
    const std::size_t end = std::min(address.find_first_of("/?#\\", start), address.size());
    // The position is counted from `start`, not from the beginning of the address. The last '@' is
    // taken, as in `build`.
    const std::size_t at = address.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos) return std::string(address);
    std::string out(address.substr(0, start));
    out.append(address.substr(start + at + 1));
    return out;
}

Url Url::withoutUserInfo() const {
    if (!user_.present()) return *this;
    auto made = build(addressWithoutUserInfo(text_));
    // The fallback is an empty Url, not the original, which would still carry the user info.
    return made ? std::move(*made) : Url();
}

std::string Url::redactedForLog() const {
    if (!hasAuthority_) {
        const auto s = scheme();
        return s == "about" ? text_.substr(0, std::min<std::size_t>(text_.size(), 64)) : s + ":…";
    }
    std::string out = scheme() + "://" + piece(host_);
    if (port_.present()) out += ":" + piece(port_);
    out += piece(path_);
    if (query_.present()) out += "?…";
    if (fragment_.present()) out += "#…";
    return out;
}

bool Url::isHttpOrHttps() const {
    const auto s = scheme();
    return s == "http" || s == "https";
}

// Splits before decoding, so an escaped "%26" or "%3D" stays inside its name or value. "a=1&b&c="
// gives "a" with "1", "b" with none and "c" with an empty string; "a=b=c" gives "a" the value
// "b=c". Two '&' in a row give an item with an empty name.
std::vector<std::pair<std::string, std::optional<std::string>>> Url::queryItems() const {
    std::vector<std::pair<std::string, std::optional<std::string>>> items;
    if (!query_.present()) return items;
    const std::string q = piece(query_);
    if (q.empty()) return items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t amp = q.find('&', start);
        const std::string item = q.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos)
            items.emplace_back(percentDecode(item), std::nullopt);
        else
            items.emplace_back(percentDecode(item.substr(0, eq)), percentDecode(item.substr(eq + 1)));
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return items;
}

// For query and fragment the outer optional says whether to change the part and the inner one what
// to: outer none keeps it, inner none removes it together with its '?' or '#'. New parts must
// already be encoded, and since the whole text is split again, a '?' in a new path would start the
// query. When the result does not build, the Url comes back unchanged.
Url Url::rebuilt(std::optional<std::string_view> newPath, std::optional<std::optional<std::string_view>> newQuery,
                 std::optional<std::optional<std::string_view>> newFragment) const {
    std::string out = text_.substr(0, path_.start);
    out += newPath ? std::string(*newPath) : piece(path_);
    const std::optional<std::string> q =
        newQuery ? (*newQuery ? std::optional<std::string>(std::string(**newQuery)) : std::nullopt) : query();
    if (q) out += "?" + *q;
    const std::optional<std::string> f =
        newFragment ? (*newFragment ? std::optional<std::string>(std::string(**newFragment)) : std::nullopt)
                    : fragment();
    if (f) out += "#" + *f;
    auto url = build(std::move(out));
    return url ? *url : *this;
}

Url Url::withFragment(std::optional<std::string_view> fragment) const {
    // The outer optional is set even when `fragment` is none, so passing none removes the fragment
    // instead of keeping it.
    return rebuilt(std::nullopt, std::nullopt, std::optional<std::optional<std::string_view>>(fragment));
}

Url Url::withQuery(std::optional<std::string_view> query) const {
    return rebuilt(std::nullopt, std::optional<std::optional<std::string_view>>(query), std::nullopt);
}

Url Url::withPath(std::string_view encodedPath) const { return rebuilt(encodedPath, std::nullopt, std::nullopt); }

}  // namespace ombrel
