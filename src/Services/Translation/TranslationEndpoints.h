#pragma once

#include "Platform/Url.h"

namespace ombrel::translation {

/// Which addresses a fetched address must have to be used by the model store. The
/// program takes https addresses with a host only; tests may also allow plain http to
/// 127.0.0.1 (their local server), never the program.
struct AddressRule {
    bool allowLoopbackHttpForTesting = false;
    bool accepts(const Url& url) const;
};

/// The two addresses of the translation model service: the list of model records and
/// the service's root (which names the attachments base). They are the addresses the
/// engine's models are published at, fixed in the program: the records name each
/// file's size and SHA-256, so whoever answers them chooses what the engine runs.
struct TranslationEndpoints {
    Url recordsURL;
    Url serverRootURL;

    /// The public remote-settings service's translation models collection.
    static const TranslationEndpoints& defaults();

    bool operator==(const TranslationEndpoints& other) const {
        return recordsURL.absoluteString() == other.recordsURL.absoluteString() &&
               serverRootURL.absoluteString() == other.serverRootURL.absoluteString();
    }
};

}  // namespace ombrel::translation
