#include "Services/AI/AIHttp.h"

#include "Platform/NotificationCenter.h"
#include "Platform/Notification.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>
#include <strings.h>

namespace ombrel::AIHttp {

namespace {

/// The key a request carries: its "x-api-key" header or its bearer token.
std::string requestKey(const platform::HttpRequest& request) {
    constexpr std::string_view bearer = "Bearer ";
    for (const auto& [name, value] : request.headers) {
        if (strcasecmp(name.c_str(), "x-api-key") == 0) return value;
        if (strcasecmp(name.c_str(), "Authorization") == 0 && value.rfind(bearer, 0) == 0)
            return value.substr(bearer.size());
    }
    return {};
}

}  // namespace

std::string credentialDigest(const std::string& key) {
    if (key.empty()) return {};
    char text[17];
    std::snprintf(text, sizeof text, "%016zx", std::hash<std::string>{}(key));
    return text;
}

platform::Task<Reply> exchange(platform::HttpClient& client, platform::HttpRequest request,
                               platform::CancellationToken cancel) {
    cancel.throwIfCancelled();
    const std::string key = requestKey(request);
    auto pending0 = client.performBounded(std::move(request), kMaxReplyBytes, cancel);
    auto bounded = co_await pending0;
    cancel.throwIfCancelled();
    Reply reply;
    if (bounded.response.error) {
        reply.transportFailed = true;
        reply.transportMessage = bounded.response.error->message;
        co_return reply;
    }
    if (bounded.tooLarge) {
        reply.transportFailed = true;
        reply.transportMessage = "The reply was too large.";
        co_return reply;
    }
    reply.status = bounded.response.status;
    reply.body = std::move(bounded.body);
    if (reply.status == 401 && !key.empty())
        platform::NotificationCenter::defaultCenter().post(
            kCredentialsRejected, nlohmann::json{{"key", credentialDigest(key)}});
    co_return reply;
}

}  // namespace ombrel::AIHttp
