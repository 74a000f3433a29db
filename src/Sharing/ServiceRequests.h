#pragma once

#include "Platform/HttpClient.h"
#include "Platform/Task.h"
#include "Platform/Url.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace ombrel::sharing::service_requests {

// The exchanges the share service and the publishing service have in common: a JSON
// request for an upload slot, an upload, and waiting for the public address. Each
// throws `platform::CancelledError` when its transfer was cancelled and otherwise
// hands back the answer for the caller to judge. Main thread.

/// `apiBase` (query and fragment dropped) with `component` appended to its path.
Url endpoint(const Url& apiBase, const std::string& component);

/// POSTs `body` as JSON; at most `maxAnswerBytes` of the answer are read.
platform::Task<platform::HttpClient::BoundedResponse> postJson(platform::HttpClient& http, Url target,
                                                               std::string body, std::size_t maxAnswerBytes);

/// Sends `body` with `method` ("PUT", "DELETE") to `target`.
platform::Task<platform::HttpResponse> send(platform::HttpClient& http, std::string method, Url target,
                                            std::string body = {}, std::string contentType = {});

/// Asks `publicURL` (HEAD) until it answers with a status from 200 to 299 or
/// `timeoutSeconds` have passed since the first try, pausing `intervalSeconds` after
/// each other answer or failed try; true when it answered. The first try is always made.
platform::Task<bool> waitForPublicPage(platform::HttpClient& http, Url publicURL, double timeoutSeconds,
                                       double intervalSeconds);

/// Letters, digits, "-" and "_" only, 1 to 128 of them: the only ids the services
/// hand out that go into pages and addresses.
bool isPlainToken(const std::string& id);

/// The http or https address under `key` of a JSON object; none otherwise.
std::optional<Url> webURL(const nlohmann::json& answer, const char* key);

}  // namespace ombrel::sharing::service_requests
