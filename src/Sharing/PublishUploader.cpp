#include "Sharing/PublishUploader.h"

#include "Sharing/ServiceRequests.h"

#include <nlohmann/json.hpp>

namespace ombrel::sharing {

namespace {

PublishError publishTransportError(const platform::HttpResponse& response) {
    return PublishError(PublishError::Kind::transport, 0,
                        "The publishing service could not be reached: " +
                            (response.error ? response.error->message : std::string("no answer")));
}

PublishError malformedPublishAnswer() {
    return PublishError(PublishError::Kind::malformedResponse, 200, "Unexpected response from publish API.");
}

}  // namespace

PublishError::PublishError(Kind kind, int status, std::string text)
    : std::runtime_error(std::move(text)), kind_(kind), status_(status) {}

PublishUploader::PublishUploader(platform::HttpClient& http, Url apiBase, double pollTimeoutSeconds,
                                 double pollIntervalSeconds)
    : http_(http),
      apiBase_(std::move(apiBase)),
      pollTimeoutSeconds_(pollTimeoutSeconds),
      pollIntervalSeconds_(pollIntervalSeconds) {}

platform::Task<Url> PublishUploader::publish(std::string html) {
    const nlohmann::json body = {{"payloadSize", html.size()}};
    auto beginTask = service_requests::postJson(http_, service_requests::endpoint(apiBase_, "begin"), body.dump(),
                                                kMaxBeginAnswerBytes);
    const auto answer = co_await beginTask;
    if (answer.response.error) throw publishTransportError(answer.response);
    const int status = answer.response.status;
    if (status != 200)
        throw PublishError(PublishError::Kind::beginFailed, status,
                           "Publish API rejected request (HTTP " + std::to_string(status) + ").");
    if (answer.tooLarge) throw malformedPublishAnswer();
    const auto json = nlohmann::json::parse(answer.body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) throw malformedPublishAnswer();
    const auto id = json.find("id");
    auto uploadURL = service_requests::webURL(json, "uploadUrl");
    auto publicURL = service_requests::webURL(json, "publicUrl");
    if (id == json.end() || !id->is_string() || !uploadURL || !publicURL) throw malformedPublishAnswer();

    auto putTask = service_requests::send(http_, "PUT", std::move(*uploadURL), std::move(html),
                                          "text/html; charset=utf-8");
    const auto put = co_await putTask;
    if (put.error) throw publishTransportError(put);
    if (put.status < 200 || put.status >= 300)
        throw PublishError(PublishError::Kind::uploadFailed, put.status,
                           "Upload to publish storage failed (HTTP " + std::to_string(put.status) + ").");

    auto waitTask = service_requests::waitForPublicPage(http_, *publicURL, pollTimeoutSeconds_, pollIntervalSeconds_);
    const bool answered = co_await waitTask;
    if (!answered)
        throw PublishError(PublishError::Kind::publicURLNotReady, 0, "Published page didn't become reachable in time.");
    co_return *publicURL;
}

platform::Task<void> PublishUploader::unpublish(std::string id) {
    // The id comes from a public address: anything but a plain token would change the path.
    if (!service_requests::isPlainToken(id)) throw PublishError(PublishError::Kind::uploadFailed, 0, "Upload to publish storage failed (HTTP 0).");
    auto task = service_requests::send(http_, "DELETE",
                                       service_requests::endpoint(apiBase_, "publication/" + id));
    const auto response = co_await task;
    if (response.error) throw publishTransportError(response);
    if (response.status < 200 || response.status >= 300)
        throw PublishError(PublishError::Kind::uploadFailed, response.status,
                           "Upload to publish storage failed (HTTP " + std::to_string(response.status) + ").");
}

}  // namespace ombrel::sharing
