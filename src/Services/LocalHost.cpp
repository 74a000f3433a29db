/*
 * Judges hosts purely by their text, without looking up a name. Both public tests lower-case the
 * host first, because the helpers compare exactly and expect lowered input. isLocal tries the
 * loopback forms, then the local suffixes, then the private IPv4 ranges, and stops at the first
 * match. The authorization part is one shared object whose flag goes from false to true and is not
 * set back.
 */
#include "Services/LocalHost.h"


#include <array>
#include <charconv>
#include <string>
#include <vector>

namespace ombrel {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view text, std::string_view suffix) {
    // The length test must come first: the sizes are unsigned, and the subtraction would wrap for
    // a text shorter than the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool loopbackLowered(std::string_view host) {
    return host == "localhost" || host == "::1" || host == "[::1]" || endsWith(host, ".localhost") ||
           startsWith(host, "127.");
}

bool isPrivateIPv4(std::string_view host) {
    if (startsWith(host, "10.") || startsWith(host, "192.168.") || startsWith(host, "169.254.")) return true;
    if (!startsWith(host, "172.")) return false;
    std::vector<std::string_view> labels;
    std::size_t start = 0;
    while (start <= host.size()) {
        const auto dot = host.find('.', start);
        const auto label = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Empty labels are left out, so labels[1] is the second non-empty one.
        if (!label.empty()) labels.push_back(label);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (labels.size() < 2) return false;
    int second = 0;
    const auto text = labels[1];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), second);
    // The whole label must be a number: "20a" parses as 20 but stops before the end and is
    // refused.
    if (error != std::errc() || end != text.data() + text.size()) return false;
    return second >= 16 && second <= 31;
}

}  // namespace

bool LocalHost::isLoopback(std::string_view host) { return loopbackLowered(lowered(host)); }

bool LocalHost::isLocal(std::string_view host) {
    static constexpr std::array<std::string_view, 5> kLocalSuffixes = {".local", ".lan", ".home", ".internal", ".test"};
    const std::string h = lowered(host);
    if (loopbackLowered(h)) return true;
    for (const auto suffix : kLocalSuffixes)
        if (endsWith(h, suffix)) return true;
    return isPrivateIPv4(h);
}

LocalNetworkAuthorization& LocalNetworkAuthorization::shared() {
    static LocalNetworkAuthorization instance;
    return instance;
}

void LocalNetworkAuthorization::triggerIfNeeded() {
    if (hasTriggered_) return;
    hasTriggered_ = true;
}

}  // namespace ombrel
