#pragma once

// What a document page of the program (an agent page, a topic's summary) asks for by
// the buttons of its toolbar. The message comes from a web page, so anything other
// than an object with a string action and a string id is no request; whether the page
// that sent it may ask for that id is the caller's check.

#include "Platform/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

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

}  // namespace ombrel
