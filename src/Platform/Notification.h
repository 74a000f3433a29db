#pragma once

#include <any>
#include <string>

#include <nlohmann/json.hpp>

namespace ombrel::platform {

/// One named notification: an optional object and a user-info dictionary.
struct Notification {
    std::string name;
    std::any object;
    nlohmann::json userInfo = nlohmann::json::object();
};

}  // namespace ombrel::platform
