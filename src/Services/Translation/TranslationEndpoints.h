#pragma once

#include "Platform/Url.h"

#include <optional>
#include <string_view>

namespace ombrel::translation {

/// Which addresses a fetched address must have to be used by the model store. The
/// program takes https addresses with a host only; tests may also allow plain http to
/// 127.0.0.1 (their local server), never the program.
struct AddressRule {
    bool allowLoopbackHttpForTesting = false;
    bool accepts(const Url& url) const;
};

/// The two addresses of the translation model service: the list of model records and
/// the service's root (which names the attachments base). A small override document,
/// fetched by the model store, may replace either without a new release.
struct TranslationEndpoints {
    Url recordsURL;
    Url serverRootURL;

    /// The public remote-settings service's translation models collection.
    static const TranslationEndpoints& defaults();

    /// The endpoints for an override document (a JSON object with optional
    /// "recordsURL" and "serverRootURL" strings): each address the rule accepts
    /// replaces its default, each other falls back on its own. Never fails.
    static TranslationEndpoints resolve(std::optional<std::string_view> overrideJSON, AddressRule rule = {});

    bool operator==(const TranslationEndpoints& other) const {
        return recordsURL.absoluteString() == other.recordsURL.absoluteString() &&
               serverRootURL.absoluteString() == other.serverRootURL.absoluteString();
    }
};

}  // namespace ombrel::translation
