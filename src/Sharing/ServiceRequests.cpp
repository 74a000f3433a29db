/*
 * Carries the HTTP exchanges of the sharing clients and judges the answer to a slot request. A
 * slot request runs from requestSlot through endpoint and postJson to readSlotAnswer, which
 * returns a refusal as a value so that each client can raise its own error type. Uploads, removals
 * and the polling of a public page go through send. Cancellation leaves postJson and send as an
 * exception, so it is not mistaken for a failure of the service.
 */
#include "Sharing/ServiceRequests.h"

#include "Platform/Scheduler.h"

#include <nlohmann/json.hpp>

#include <cctype>

namespace ombrel::sharing::service_requests {

namespace {

constexpr double kRequestTimeoutSeconds = 60.0;

}  // namespace

Url endpoint(const Url& apiBase, const std::string& component) {
    std::string path = apiBase.path();
    // The slash is added only where it is missing: "/v1" and "/v1/" both give "/v1/begin", and an
    // empty path gives "/begin".
    if (path.empty() || path.back() != '/') path += '/';
    path += component;
    return apiBase.withQuery(std::nullopt).withFragment(std::nullopt).withPath(path);
}

platform::Task<platform::HttpClient::BoundedResponse> postJson(platform::HttpClient& http, Url target,
                                                               std::string body, std::size_t maxAnswerBytes) {
    auto request = platform::HttpRequest::post(std::move(target), std::move(body), "application/json");
    request.timeout = kRequestTimeoutSeconds;
    // A redirect comes back as it is, so for a slot request a 302 ends as a refusal, since only
    // 200 is accepted there.
    request.followRedirects = false;
    auto task = http.performBounded(std::move(request), maxAnswerBytes);
    auto answer = co_await task;
    if (answer.response.wasCancelled()) throw platform::CancelledError();
    co_return answer;
}

platform::Task<platform::HttpResponse> send(platform::HttpClient& http, std::string method, Url target,
                                            std::string body, std::string contentType) {
    platform::HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(target);
    request.body = std::move(body);
    request.timeout = kRequestTimeoutSeconds;
    // Without a content type, as in the HEAD request below, no header is set.
    if (!contentType.empty()) request.setHeader("content-type", std::move(contentType));
    auto task = http.perform(std::move(request));
    auto response = co_await task;
    if (response.wasCancelled()) throw platform::CancelledError();
    co_return response;
}

platform::Task<bool> waitForPublicPage(platform::HttpClient& http, Url publicURL, double timeoutSeconds,
                                       double intervalSeconds) {
    auto& scheduler = platform::Scheduler::main();
    // A monotonic clock keeps the wait the same length when the system time is changed.
    const double deadline = scheduler.monotonicNow() + timeoutSeconds;
    // The flag lets the first try through even with a timeout of zero. With 10 seconds and a pause
    // of 0.25, at most about 40 tries start, fewer as each request takes time of its own. The
    // deadline is checked between tries, not during one.
    for (bool first = true; first || scheduler.monotonicNow() < deadline; first = false) {
        auto task = send(http, "HEAD", publicURL);
        const auto response = co_await task;
        if (!response.error && response.status >= 200 && response.status < 300) co_return true;
        // Looking at the clock again avoids a pause after the last try; an interval of zero or
        // less polls without pausing.
        if (intervalSeconds > 0 && scheduler.monotonicNow() < deadline) {
            auto pause = platform::sleepFor(intervalSeconds);
            co_await pause;
        }
    }
    co_return false;
}

std::string unreachableText(const ServiceWording& wording, const platform::HttpResponse& response) {
    return std::string("The ") + wording.service +
           " could not be reached: " + (response.error ? response.error->message : std::string("no answer"));
}

std::string malformedText(const ServiceWording& wording) {
    return std::string("Unexpected response from ") + wording.api + " API.";
}

std::optional<SlotRefusal> readSlotAnswer(const platform::HttpClient::BoundedResponse& answer,
                                          const ServiceWording& wording, nlohmann::json& object) {
    // The checks run from the outside in: a transport error first, as there is no status to judge
    // then, next the status, the size, and only then the JSON.
    if (answer.response.error)
        return SlotRefusal{SlotRefusal::Reason::unreachable, 0, unreachableText(wording, answer.response)};
    const int status = answer.response.status;
    if (status != 200) {
        std::string api = wording.api;
        // "publish" starts the sentence as "Publish". The cast matters because toupper is
        // undefined for a negative char.
        if (!api.empty()) api[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(api[0])));
        return SlotRefusal{SlotRefusal::Reason::refused, status,
                           api + " API rejected request (HTTP " + std::to_string(status) + ")."};
    }
    const SlotRefusal malformed{SlotRefusal::Reason::malformed, 200, malformedText(wording)};
    if (answer.tooLarge) return malformed;
    // The last argument makes bad JSON a discarded value instead of an exception, so it ends as a
    // refusal too. object is overwritten even when the answer is then refused.
    object = nlohmann::json::parse(answer.body, nullptr, false);
    if (object.is_discarded() || !object.is_object()) return malformed;
    const auto id = object.find("id");
    if (id == object.end() || !id->is_string()) return malformed;
    return std::nullopt;
}

platform::Task<std::optional<SlotRefusal>> requestSlot(const ServiceEndpoint& service, std::string body,
                                                       std::size_t maxAnswerBytes, const ServiceWording& wording,
                                                       nlohmann::json& object) {
    // service, wording and object are held by reference across the wait, so the caller must keep
    // them alive until the task ends.
    auto task = postJson(service.http, endpoint(service.apiBase, "begin"), std::move(body), maxAnswerBytes);
    const auto answer = co_await task;
    co_return readSlotAnswer(answer, wording, object);
}

bool isPlainToken(const std::string& id) {
    // The length is counted in bytes: 128 pass, 129 do not. An id such as "a/b" fails below at the
    // slash.
    if (id.empty() || id.size() > 128) return false;
    for (const char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    return true;
}

std::optional<Url> webURL(const nlohmann::json& answer, const char* key) {
    const auto found = answer.find(key);
    if (found == answer.end() || !found->is_string()) return std::nullopt;
    auto url = Url::parse(found->get<std::string>());
    // An address that parses but has another scheme, such as "ftp", counts as absent, so callers
    // have one case to handle.
    if (!url || (url->scheme() != "https" && url->scheme() != "http")) return std::nullopt;
    return url;
}

}  // namespace ombrel::sharing::service_requests
