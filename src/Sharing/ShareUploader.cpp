#include "Sharing/ShareUploader.h"

#include "Sharing/HTMLViewRenderer.h"
#include "Sharing/ServiceRequests.h"

#include <nlohmann/json.hpp>

namespace ombrel::sharing {

namespace {

ShareUploadError shareTransportError(const platform::HttpResponse& response) {
    return ShareUploadError(ShareUploadError::Kind::transport, 0,
                            "The share service could not be reached: " +
                                (response.error ? response.error->message : std::string("no answer")));
}

}  // namespace

ShareUploadError::ShareUploadError(Kind kind, int status, std::string text)
    : std::runtime_error(std::move(text)), kind_(kind), status_(status) {}

ShareUploader::ShareUploader(platform::HttpClient& http, Url apiBase, double pollTimeoutSeconds,
                             double pollIntervalSeconds)
    : http_(http),
      apiBase_(std::move(apiBase)),
      pollTimeoutSeconds_(pollTimeoutSeconds),
      pollIntervalSeconds_(pollIntervalSeconds) {}

platform::Task<ShareUploader::Uploaded> ShareUploader::uploadWithRender(ShareBundle bundle, std::string bundleData) {
    auto beginTask = postBegin(bundle.manifest.kind, bundleData.size());
    const BeginResponse begin = co_await beginTask;
    std::string page = bundle.manifest.kind == ShareKind::map && bundle.mapPayload
                           ? HTMLViewRenderer::renderMap(*bundle.mapPayload, begin.id, sites)
                       : bundle.topicPayload ? HTMLViewRenderer::renderTopic(*bundle.topicPayload, begin.id, sites)
                                             : std::string();
    // The page first: when it is refused, the bundle is not sent at all.
    auto pageTask = put(std::move(page), begin.uploadHtmlURL, "text/html; charset=utf-8");
    co_await pageTask;
    auto bundleTask = put(std::move(bundleData), begin.uploadBundleURL, "application/zip");
    co_await bundleTask;
    auto pollTask = pollPublic(begin.publicURL);
    const bool confirmed = co_await pollTask;
    co_return Uploaded{begin.publicURL, confirmed};
}

platform::Task<ShareUploader::BeginResponse> ShareUploader::postBegin(ShareKind kind, std::size_t payloadSize) {
    const nlohmann::json body = {{"kind", std::string(toString(kind))}, {"payloadSize", payloadSize}};
    auto task = service_requests::postJson(http_, service_requests::endpoint(apiBase_, "begin"), body.dump(),
                                           kMaxBeginAnswerBytes);
    const auto answer = co_await task;
    if (answer.response.error) throw shareTransportError(answer.response);
    const int status = answer.response.status;
    if (status != 200)
        throw ShareUploadError(ShareUploadError::Kind::beginFailed, status,
                               "Upload API rejected request (HTTP " + std::to_string(status) + ").");
    const auto malformed = [] {
        return ShareUploadError(ShareUploadError::Kind::malformedResponse, 200, "Unexpected response from upload API.");
    };
    if (answer.tooLarge) throw malformed();
    const auto json = nlohmann::json::parse(answer.body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) throw malformed();
    const auto id = json.find("id");
    if (id == json.end() || !id->is_string()) throw malformed();
    auto html = service_requests::webURL(json, "uploadHtml");
    auto zip = service_requests::webURL(json, "uploadBundle");
    auto publicURL = service_requests::webURL(json, "publicUrl");
    if (!html || !zip || !publicURL || !service_requests::isPlainToken(id->get<std::string>())) throw malformed();
    co_return BeginResponse{id->get<std::string>(), std::move(*html), std::move(*zip), std::move(*publicURL)};
}

platform::Task<void> ShareUploader::put(std::string body, Url target, std::string contentType) {
    auto task = service_requests::send(http_, "PUT", std::move(target), std::move(body), std::move(contentType));
    const auto response = co_await task;
    if (response.error) throw shareTransportError(response);
    if (response.status >= 300)
        throw ShareUploadError(ShareUploadError::Kind::uploadFailed, response.status,
                               "Upload to S3 failed (HTTP " + std::to_string(response.status) + ").");
}

platform::Task<bool> ShareUploader::pollPublic(Url publicURL) {
    // The link is handed out whether or not the page answered within the wait; the
    // caller says which.
    auto task = service_requests::waitForPublicPage(http_, std::move(publicURL), pollTimeoutSeconds_,
                                                    pollIntervalSeconds_);
    const bool answered = co_await task;
    co_return answered;
}

}  // namespace ombrel::sharing
