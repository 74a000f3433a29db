/*
 * Puts one HTML page on the web in three steps, each needing the one before. A JSON request for a
 * slot yields two addresses, a PUT sends the page to the first, and HEAD requests poll the second
 * until it answers. Taking a page down is a single DELETE. The shared service_requests functions
 * do the exchanges and throw on cancellation; the code here turns their other failures into
 * PublishError.
 */
#include "Sharing/PublishUploader.h"

#include "Sharing/ServiceRequests.h"

#include <nlohmann/json.hpp>

namespace ombrel::sharing {

namespace {

constexpr service_requests::ServiceWording kPublishWording{"publishing service", "publish"};

PublishError publishTransportError(const platform::HttpResponse& response) {
    return PublishError(PublishError::Kind::transport, 0, service_requests::unreachableText(kPublishWording, response));
}

}  // namespace

PublishUploader::PublishUploader(platform::HttpClient& http, Url apiBase, double pollTimeoutSeconds,
                                 double pollIntervalSeconds)
    : service_{http, std::move(apiBase), pollTimeoutSeconds, pollIntervalSeconds} {}

platform::Task<Url> PublishUploader::publish(std::string html) {
    // The size is in bytes, not characters, and has to be taken before the upload moves html away.
    const nlohmann::json body = {{"payloadSize", html.size()}};
    nlohmann::json json;
    // The task refers to json and service_, so both must outlive the wait; json is usable only
    // when no refusal comes back.
    auto beginTask = service_requests::requestSlot(service_, body.dump(), kMaxBeginAnswerBytes, kPublishWording, json);
    if (const auto refusal = co_await beginTask) refusal->raise<PublishError>();
    auto uploadURL = service_requests::webURL(json, "uploadUrl");
    auto publicURL = service_requests::webURL(json, "publicUrl");
    // The slot answer was checked only for its "id", so a missing or non-web address is caught
    // here, before anything is uploaded.
    if (!uploadURL || !publicURL)
        throw PublishError(PublishError::Kind::malformedResponse, 200,
                           service_requests::malformedText(kPublishWording));

    auto putTask = service_requests::send(service_.http, "PUT", std::move(*uploadURL), std::move(html),
                                          "text/html; charset=utf-8");
    const auto put = co_await putTask;
    if (put.error) throw publishTransportError(put);
    if (put.status < 200 || put.status >= 300)
        throw PublishError(PublishError::Kind::uploadFailed, put.status,
                           "Upload to publish storage failed (HTTP " + std::to_string(put.status) + ").");

    // Unlike the upload address, publicURL is copied into the task, because it is still needed as
    // the result.
    auto waitTask = service_requests::waitForPublicPage(service_.http, *publicURL, service_.pollTimeoutSeconds,
                                                        service_.pollIntervalSeconds);
    const bool answered = co_await waitTask;
    if (!answered)
        throw PublishError(PublishError::Kind::publicURLNotReady, 0, "Published page didn't become reachable in time.");
    co_return *publicURL;
}

platform::Task<void> PublishUploader::unpublish(std::string id) {
    // The id comes from a public address: anything but a plain token would change the path.
    if (!service_requests::isPlainToken(id)) throw PublishError(PublishError::Kind::uploadFailed, 0, "Upload to publish storage failed (HTTP 0).");
    auto task = service_requests::send(service_.http, "DELETE",
                                       service_requests::endpoint(service_.apiBase, "publication/" + id));
    const auto response = co_await task;
    if (response.error) throw publishTransportError(response);
    // Any 2xx confirms the removal, so 204 is fine, while 404 for a page already gone throws.
    if (response.status < 200 || response.status >= 300)
        throw PublishError(PublishError::Kind::uploadFailed, response.status,
                           "Upload to publish storage failed (HTTP " + std::to_string(response.status) + ").");
}

}  // namespace ombrel::sharing
