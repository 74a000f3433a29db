#pragma once

#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

namespace ombrel {

/// One message of a page's notifications shim (handler "webNotification"), decoded.
struct WebNotificationMessage {
    struct Status {
        std::string requestId;
        bool operator==(const Status&) const = default;
    };
    struct RequestPermission {
        std::string requestId;
        bool operator==(const RequestPermission&) const = default;
    };
    struct Show {
        std::string id;
        std::string title;
        std::optional<std::string> body;
        std::optional<std::string> tag;
        bool silent = false;
        bool operator==(const Show&) const = default;
    };
    struct Close {
        std::string id;
        bool operator==(const Close&) const = default;
    };

    std::variant<Status, RequestPermission, Show, Close> value;

    /// The longest title and body shown, in bytes (cut on a character boundary), and
    /// the longest id or tag taken.
    static constexpr std::size_t kMaxTitleBytes = 256;
    static constexpr std::size_t kMaxBodyBytes = 1024;
    static constexpr std::size_t kMaxIdBytes = 128;

    static std::optional<WebNotificationMessage> decode(const nlohmann::json& body);
    /// The desktop notification's identifier: "webnotif|<domain>|t|<tag>" when the page
    /// gave a tag, else "webnotif|<domain>|i|<id>".
    static std::string requestIdentifier(const std::string& domain, const std::optional<std::string>& tag,
                                         const std::string& id);

    /// The page's reply scripts: settle a permission request, fire "click" on a notification.
    static std::string permissionReplyScript(const std::string& requestId, const std::string& permission);
    static std::string clickScript(const std::string& notificationId);
    /// The shim (the page's world, document start, main frame only).
    static const std::string& shimScript();
};

}  // namespace ombrel
