#include "Services/Translation/TranslationEndpoints.h"

#include <nlohmann/json.hpp>

namespace ombrel::translation {

namespace {

constexpr const char* kServiceRoot = "https://firefox.settings.services.mozilla.com/v1/";

std::optional<Url> accepted(const nlohmann::json& object, const char* key, const AddressRule& rule) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    auto url = Url::parse(it->get<std::string>());
    if (!url || !rule.accepts(*url)) return std::nullopt;
    return url;
}

}  // namespace

bool AddressRule::accepts(const Url& url) const {
    const auto host = url.host();
    if (!host || host->empty()) return false;
    if (url.scheme() == "https") return true;
    return allowLoopbackHttpForTesting && url.scheme() == "http" && *host == "127.0.0.1";
}

const TranslationEndpoints& TranslationEndpoints::defaults() {
    static const TranslationEndpoints endpoints{
        *Url::parse(std::string(kServiceRoot) + "buckets/main/collections/translations-models/records"),
        *Url::parse(kServiceRoot)};
    return endpoints;
}

TranslationEndpoints TranslationEndpoints::resolve(std::optional<std::string_view> overrideJSON, AddressRule rule) {
    if (!overrideJSON || overrideJSON->empty()) return defaults();
    const auto document = nlohmann::json::parse(overrideJSON->begin(), overrideJSON->end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) return defaults();
    TranslationEndpoints endpoints = defaults();
    if (auto records = accepted(document, "recordsURL", rule)) endpoints.recordsURL = *records;
    if (auto root = accepted(document, "serverRootURL", rule)) endpoints.serverRootURL = *root;
    return endpoints;
}

}  // namespace ombrel::translation
