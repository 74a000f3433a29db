/*
 * Turns a web page's message into a typed request in two steps: the shape of the JSON first, then
 * whether the sending page shows the record it names. A failure in either step gives the caller
 * the same empty result.
 */
#include "ViewModels/Shared/DocumentAction.h"

#include "Platform/Log.h"

#include <nlohmann/json.hpp>

namespace ombrel {

std::optional<DocumentAction> readDocumentAction(const nlohmann::json& body, const char* idKey) {
    if (!body.is_object()) return std::nullopt;
    const auto action = body.find("action");
    const auto id = body.find(idKey);
    // The type checks come before `get<std::string>()`, which throws for a value that is no
    // string.
    if (action == body.end() || !action->is_string() || id == body.end() || !id->is_string()) return std::nullopt;
    const auto parsed = Uuid::parse(id->get<std::string>());
    if (!parsed) return std::nullopt;
    return DocumentAction{action->get<std::string>(), *parsed};
}

std::optional<DocumentAction> readOwnDocumentAction(const nlohmann::json& body, const char* idKey,
                                                    const std::optional<Url>& senderAddress,
                                                    const ShowsDocumentOf& showsDocumentOf,
                                                    std::string_view messageName) {
    auto asked = readDocumentAction(body, idKey);
    // `showsDocumentOf` runs only with a parsed id and a known sender address.
    if (asked && senderAddress && showsDocumentOf(*senderAddress, asked->id)) return asked;
    platform::logLine("📄 " + std::string(messageName) + " rejected (bad payload or wrong origin)");
    return std::nullopt;
}

}  // namespace ombrel
