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

/// Where a client of either service sends its requests, and how long it waits for a
/// public page.
struct ServiceEndpoint {
    platform::HttpClient& http;
    Url apiBase;
    double pollTimeoutSeconds;
    double pollIntervalSeconds;
};

/// How a service's failures are worded: its name ("publishing service") and its API's
/// ("publish").
struct ServiceWording {
    const char* service;
    const char* api;
};

/// "The <service> could not be reached: <what failed>".
std::string unreachableText(const ServiceWording& wording, const platform::HttpResponse& response);
/// "Unexpected response from <api> API.".
std::string malformedText(const ServiceWording& wording);

/// Why the answer to a request for an upload slot cannot be used.
struct SlotRefusal {
    enum class Reason { unreachable, refused, malformed };
    Reason reason;
    /// The HTTP status (0 when the service was not reached).
    int status;
    std::string text;

    /// Throws it as the service's error, whose kinds name `transport`, `beginFailed`
    /// and `malformedResponse`.
    template <typename Error>
    [[noreturn]] void raise() const {
        using Kind = typename Error::Kind;
        switch (reason) {
            case Reason::unreachable: throw Error(Kind::transport, status, text);
            case Reason::refused: throw Error(Kind::beginFailed, status, text);
            case Reason::malformed: break;
        }
        throw Error(Kind::malformedResponse, status, text);
    }
};

/// Reads the answer to a request for an upload slot into `object`: it must have come
/// with status 200, within the bound, as a JSON object with a string "id". Otherwise
/// the refusal, worded for the user.
std::optional<SlotRefusal> readSlotAnswer(const platform::HttpClient::BoundedResponse& answer,
                                          const ServiceWording& wording, nlohmann::json& object);

/// POSTs `body` to "<apiBase>/begin" for an upload slot, reading at most
/// `maxAnswerBytes` of the answer into `object` (`readSlotAnswer`): the refusal, if any.
platform::Task<std::optional<SlotRefusal>> requestSlot(const ServiceEndpoint& service, std::string body,
                                                       std::size_t maxAnswerBytes, const ServiceWording& wording,
                                                       nlohmann::json& object);

/// Letters, digits, "-" and "_" only, 1 to 128 of them: the only ids the services
/// hand out that go into pages and addresses.
bool isPlainToken(const std::string& id);

/// The http or https address under `key` of a JSON object; none otherwise.
std::optional<Url> webURL(const nlohmann::json& answer, const char* key);

}  // namespace ombrel::sharing::service_requests
