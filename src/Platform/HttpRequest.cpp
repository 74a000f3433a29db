/*
 * Sets a header on a request, first dropping the lines whose name differs only in ASCII case.
 */
#include "Platform/HttpRequest.h"

#include <algorithm>
#include <cctype>

namespace ombrel::platform {

namespace {
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}
}  // namespace

void HttpRequest::setHeader(std::string name, std::string value) {
    // Every earlier spelling goes, so "content-type" replaces "Content-Type"; the new line lands
    // last.
    std::erase_if(headers, [&](const auto& header) { return sameName(header.first, name); });
    headers.emplace_back(std::move(name), std::move(value));
}

}  // namespace ombrel::platform
