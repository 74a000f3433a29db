#include "Platform/UserContent.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace ombrel::platform {

void UserContent::addUserScript(UserScript script) {
    scripts_.push_back(std::move(script));
    changed_.emit();
}

void UserContent::removeAllUserScripts() {
    scripts_.clear();
    changed_.emit();
}

void UserContent::addScriptMessageHandler(std::string name, std::optional<std::string> worldName,
                                          ScriptMessageHandler handler) {
    std::erase_if(handlers_, [&](const Handler& h) { return h.name == name; });
    handlers_.push_back(Handler{std::move(name), std::move(worldName), std::move(handler)});
    changed_.emit();
}

void UserContent::removeScriptMessageHandler(const std::string& name) {
    if (std::erase_if(handlers_, [&](const Handler& h) { return h.name == name; }) > 0) changed_.emit();
}

void UserContent::addContentRuleList(std::shared_ptr<ContentRuleList> list) {
    if (!list) return;
    std::erase_if(ruleLists_, [&](const auto& l) { return l->identifier() == list->identifier(); });
    ruleLists_.push_back(std::move(list));
    changed_.emit();
}

void UserContent::removeContentRuleList(const std::string& identifier) {
    if (std::erase_if(ruleLists_, [&](const auto& l) { return l->identifier() == identifier; }) > 0) changed_.emit();
}

bool UserContent::deliver(const std::string& name, WebView& sender, const nlohmann::json& body) const {
    auto it = std::find_if(handlers_.begin(), handlers_.end(), [&](const Handler& h) { return h.name == name; });
    if (it == handlers_.end() || !it->handler) return false;
    // Copy first: the handler may change the list.
    ScriptMessageHandler handler = it->handler;
    handler(sender, body);
    return true;
}

}  // namespace ombrel::platform
