#pragma once

#include "Platform/HttpClient.h"
#include "Platform/Task.h"

#include <string>

namespace ombrel::AIHttp {

/// The most a reply of an AI provider may carry; a larger one fails.
inline constexpr std::size_t kMaxReplyBytes = 8 * 1024 * 1024;

/// What came back: an HTTP status with its body, or a transport failure's text.
struct Reply {
    int status = 0;
    std::string body;
    bool transportFailed = false;
    std::string transportMessage;
};

/// Posted (main thread) when a provider answers 401 to a request carrying a key
/// (an "x-api-key" header or a bearer token); its "key" is `credentialDigest` of that
/// key, never the key itself.
inline constexpr const char* kCredentialsRejected = "aiCredentialsRejected";

/// A short digest naming a key without showing it (empty for no key).
std::string credentialDigest(const std::string& key);

/// Sends `request` through `client` and waits (on the main loop) for the whole reply.
/// A 401 to a request with a key is posted as `kCredentialsRejected`. Cancelling `cancel`
/// aborts the transfer: the exchange then throws `platform::CancelledError`.
platform::Task<Reply> exchange(platform::HttpClient& client, platform::HttpRequest request,
                               platform::CancellationToken cancel = {});

}  // namespace ombrel::AIHttp
