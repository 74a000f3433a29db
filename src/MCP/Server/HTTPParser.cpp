/*
 * Cuts the first request off the front of a byte buffer. `parse` finds the blank line that ends
 * the head, splits the head into request line and headers, then takes as many body bytes as
 * `contentLength` reads from them. Nothing is kept between calls, so after an incomplete outcome
 * the caller passes the old bytes again with the new ones behind them.
 */
#include "MCP/Server/HTTPParser.h"

#include "Platform/UnicodeText.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

namespace ombrel {

namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";

std::string_view trimmed(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string lowerCased(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

}  // namespace

std::size_t HTTPParser::contentLength(const std::optional<std::string>& value) {
    if (!value) return 0;
    std::string_view digits = *value;
    // Only one sign is dropped: "+12" gives 12, while "++12" meets the second plus in the loop and
    // gives 0.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return 0;
    std::uint64_t length = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so `length` stays within the signed 64-bit maximum: after
        // 922337203685477580 a digit 7 still fits, and an 8 gives 0.
        if (length > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - digit) / 10) return 0;
        length = length * 10 + digit;
    }
    return static_cast<std::size_t>(length);
}

HTTPParser::Outcome HTTPParser::parse(std::string_view buffer, const Limits& limits) {
    Outcome outcome;
    // The window has room for the terminator, so a head of exactly `maxHeaderBytes` is still
    // found.
    const std::size_t end = buffer.substr(0, limits.maxHeaderBytes + kHeaderEnd.size()).find(kHeaderEnd);
    if (end == std::string_view::npos) {
        // With fewer bytes than the window the terminator may still arrive; a full window without
        // it cannot become valid.
        if (buffer.size() >= limits.maxHeaderBytes + kHeaderEnd.size()) outcome.status = Outcome::Status::unreadable;
        return outcome;
    }
    const std::string_view block = buffer.substr(0, end);
    if (!unicode::isValidUtf8(block)) {
        outcome.status = Outcome::Status::unreadable;
        return outcome;
    }
    bool firstLine = true;
    std::size_t start = 0;
    while (start <= block.size()) {
        std::size_t lineEnd = block.find("\r\n", start);
        if (lineEnd == std::string_view::npos) lineEnd = block.size();
        const std::string_view line = block.substr(start, lineEnd - start);
        start = lineEnd + 2;
        // Skipped before `firstLine` is looked at, so an empty line ahead of the request line does
        // no harm, and a head of empty lines alone ends up unreadable.
        if (line.empty()) continue;
        if (firstLine) {
            firstLine = false;
            const std::size_t space = line.find(' ');
            // Without a space, `npos` makes the whole line the method and the target stays empty.
            // "POST /mcp HTTP/1.1" gives "POST" and "/mcp"; the version is not looked at.
            outcome.request.method = std::string(line.substr(0, space));
            if (space != std::string_view::npos) {
                const std::string_view rest = line.substr(space + 1);
                outcome.request.target = std::string(rest.substr(0, rest.find(' ')));
            }
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        outcome.request.headers[lowerCased(line.substr(0, colon))] = std::string(trimmed(line.substr(colon + 1)));
    }
    if (firstLine) {
        outcome.status = Outcome::Status::unreadable;
        return outcome;
    }
    const std::size_t length = contentLength(outcome.request.header("content-length"));
    // Comes before the wait for the body, so a request that is too large is refused from its head
    // alone.
    if (length > limits.maxBodyBytes) {
        outcome.status = Outcome::Status::bodyTooLarge;
        return outcome;
    }
    const std::size_t bodyStart = end + kHeaderEnd.size();
    // Subtracting cannot wrap, since the terminator was found inside the buffer; `bodyStart +
    // length` could with a huge length. The request is emptied so that an incomplete outcome
    // carries no half-read one.
    if (buffer.size() - bodyStart < length) {
        outcome.request = {};
        return outcome;
    }
    outcome.request.body = std::string(buffer.substr(bodyStart, length));
    outcome.consumed = bodyStart + length;
    outcome.status = Outcome::Status::complete;
    return outcome;
}

std::optional<std::pair<HTTPRequest, std::string>> HTTPParser::tryParseRequest(std::string_view buffer) {
    // Half the maximum, because `parse` adds the terminator's size to it and the full maximum
    // would wrap to a tiny window.
    const Limits unbounded{std::numeric_limits<std::size_t>::max() / 2, std::numeric_limits<std::size_t>::max()};
    auto outcome = parse(buffer, unbounded);
    if (outcome.status != Outcome::Status::complete) return std::nullopt;
    return std::make_pair(std::move(outcome.request), std::string(buffer.substr(outcome.consumed)));
}

}  // namespace ombrel
