/*
 * Looks up response headers and turns body bytes into UTF-8 text. `text` takes its label from
 * `declaredCharset`, which reads the content type through `header`, and passes it with the body to
 * `decodeText`. That function either repairs the bytes as UTF-8 or converts them with iconv, and
 * no state is kept between calls.
 */
#include "Platform/HttpResponse.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace ombrel::platform {

namespace {

std::string lowerText(std::string_view text) {
    std::string out(text);
    // The lambda takes `unsigned char` because `std::tolower` is undefined for negative values,
    // which bytes above 0x7F would be as plain `char`.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trimText(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string validUtf8(std::string_view bytes) {
    // A leading byte order mark would otherwise stay in the text as an invisible U+FEFF.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

/// Labels the web reads as windows-1252, a superset of their printable characters.
bool isLatin1Label(std::string_view charset) {
    static constexpr std::string_view kLabels[] = {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1",
                                                   "us-ascii",   "ascii",     "cp1252",     "windows-1252"};
    return std::find(std::begin(kLabels), std::end(kLabels), charset) != std::end(kLabels);
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    // Only the asked name is lowered; the lookup relies on the map's keys being lower-case
    // already.
    auto it = headers.find(lowerText(name));
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> HttpResponse::declaredCharset() const {
    const auto contentType = header("content-type");
    if (!contentType) return std::nullopt;
    std::string_view rest(*contentType);
    while (!rest.empty()) {
        const auto semicolon = rest.find(';');
        const std::string_view parameter = trimText(rest.substr(0, semicolon));
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        const auto equals = parameter.find('=');
        // For `text/html; Charset="UTF-8"` the first piece has no "=" and is skipped; the second
        // matches, loses its quotes and comes back as "utf-8". The first charset parameter
        // decides, even when its value is empty.
        if (equals == std::string_view::npos || lowerText(trimText(parameter.substr(0, equals))) != "charset") continue;
        std::string_view value = trimText(parameter.substr(equals + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        value = trimText(value);
        if (value.empty()) return std::nullopt;
        return lowerText(value);
    }
    return std::nullopt;
}

std::string HttpResponse::text() const { return decodeText(body, declaredCharset().value_or("utf-8")); }

std::string decodeText(std::string_view bytes, std::string_view charsetLabel) {
    const std::string charset = lowerText(trimText(charsetLabel));
    if (charset.empty() || charset == "utf-8" || charset == "utf8") return validUtf8(bytes);
    const std::string source = isLatin1Label(charset) ? "WINDOWS-1252" : charset;

    GIConv converter = g_iconv_open("UTF-8", source.c_str());
    // iconv does not know the label, so the bytes are read as UTF-8 rather than lost.
    if (converter == reinterpret_cast<GIConv>(-1)) return validUtf8(bytes);

    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    // iconv takes a non-const input pointer and moves it along, hence the private copy.
    std::string input(bytes);
    gchar* in = input.data();
    gsize inLeft = input.size();
    char buffer[4096];
    while (inLeft > 0) {
        gchar* outPtr = buffer;
        gsize outLeft = sizeof buffer;
        const gsize result = g_iconv(converter, &in, &inLeft, &outPtr, &outLeft);
        // Appended before the result is looked at, since a failed call may still have converted
        // the bytes ahead of the failure.
        out.append(buffer, sizeof buffer - outLeft);
        if (result != static_cast<gsize>(-1)) continue;
        // The buffer is full, not the input bad: `in` and `inLeft` have advanced, so the next pass
        // resumes there with an empty buffer.
        if (errno == E2BIG) continue;
        // An invalid or truncated sequence: one replacement character, then go on after it.
        out += kReplacement;
        // iconv leaves `in` at the start of the bad sequence; stepping over one byte keeps the
        // loop from meeting it forever.
        ++in;
        --inLeft;
    }
    // Flush any shift state.
    gchar* outPtr = buffer;
    gsize outLeft = sizeof buffer;
    g_iconv(converter, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, sizeof buffer - outLeft);
    g_iconv_close(converter);
    return out;
}

}  // namespace ombrel::platform
