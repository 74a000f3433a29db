#include "ViewModels/Shared/DocumentAction.h"

#include <nlohmann/json.hpp>

namespace ombrel {

std::optional<DocumentAction> readDocumentAction(const nlohmann::json& body, const char* idKey) {
    if (!body.is_object()) return std::nullopt;
    const auto action = body.find("action");
    const auto id = body.find(idKey);
    if (action == body.end() || !action->is_string() || id == body.end() || !id->is_string()) return std::nullopt;
    const auto parsed = Uuid::parse(id->get<std::string>());
    if (!parsed) return std::nullopt;
    return DocumentAction{action->get<std::string>(), *parsed};
}

}  // namespace ombrel
