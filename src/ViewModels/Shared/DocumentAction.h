#pragma once

// What a document page of the program (an agent page, a topic's summary) asks for by
// the buttons of its toolbar. The message comes from a web page, so anything other
// than an object with a string action and a string id is no request, and only the
// document of the record named may ask (`readOwnDocumentAction`).

#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

/// A toolbar button's request: the action's name ("publish", "regenerate", …) and the
/// id of the record it is for.
struct DocumentAction {
    std::string name;
    Uuid id;
};

/// `body` read as `{"action": <name>, <idKey>: <UUID>}`; nothing for any other shape,
/// or for an id that is no UUID.
std::optional<DocumentAction> readDocumentAction(const nlohmann::json& body, const char* idKey);

/// Whether `address` is the document of the record `id`.
using ShowsDocumentOf = std::function<bool(const Url& address, const Uuid& id)>;

/// `body` read as `readDocumentAction` reads it, from a page shown at `senderAddress`:
/// only the document of the record named may ask. Nothing for any other body or sender,
/// which the log notes as "<messageName> rejected".
std::optional<DocumentAction> readOwnDocumentAction(const nlohmann::json& body, const char* idKey,
                                                    const std::optional<Url>& senderAddress,
                                                    const ShowsDocumentOf& showsDocumentOf,
                                                    std::string_view messageName);

}  // namespace ombrel
