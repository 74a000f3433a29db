/*
 * Runs one share upload as a fixed chain of coroutine steps: begin, render, page upload, bundle
 * upload, wait for the public page. The begin answer steers the rest, since its id goes into the
 * rendered page and its three addresses serve the two uploads and the result. A failure in the
 * first four steps leaves by exception and ends the chain, while a page that does not answer in
 * time just lowers the `confirmed` flag. Later steps still read members, so the uploader must
 * outlive the task.
 */
#include "Sharing/ShareUploader.h"

#include "Sharing/HTMLViewRenderer.h"
#include "Sharing/ServiceRequests.h"

#include <nlohmann/json.hpp>

namespace ombrel::sharing {

namespace {

constexpr service_requests::ServiceWording kShareWording{"share service", "upload"};

}  // namespace

ShareUploader::ShareUploader(platform::HttpClient& http, Url apiBase, double pollTimeoutSeconds,
                             double pollIntervalSeconds)
    : service_{http, std::move(apiBase), pollTimeoutSeconds, pollIntervalSeconds} {}

platform::Task<ShareUploader::Uploaded> ShareUploader::uploadWithRender(ShareBundle bundle, std::string bundleData) {
    // The announced size is that of the bundle alone, read here while `bundleData` is still whole;
    // it is moved away further down.
    auto beginTask = postBegin(bundle.manifest.kind, bundleData.size());
    const BeginResponse begin = co_await beginTask;
    // Rendering has to follow the begin answer because the page carries the new id. A map share
    // that has no map payload falls through to the topic payload, and with neither the page text
    // is empty.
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
    nlohmann::json json;
    auto task = service_requests::requestSlot(service_, body.dump(), kMaxBeginAnswerBytes, kShareWording, json);
    if (const auto refusal = co_await task) refusal->raise<ShareUploadError>();
    const auto id = json.find("id");
    // The status is a fixed 200: the service did not refuse the request, but what it answered
    // cannot be used.
    const auto malformed = [] {
        return ShareUploadError(ShareUploadError::Kind::malformedResponse, 200,
                                service_requests::malformedText(kShareWording));
    };
    auto html = service_requests::webURL(json, "uploadHtml");
    auto zip = service_requests::webURL(json, "uploadBundle");
    auto publicURL = service_requests::webURL(json, "publicUrl");
    if (!html || !zip || !publicURL || !service_requests::isPlainToken(id->get<std::string>())) throw malformed();
    co_return BeginResponse{id->get<std::string>(), std::move(*html), std::move(*zip), std::move(*publicURL)};
}

platform::Task<void> ShareUploader::put(std::string body, Url target, std::string contentType) {
    auto task =
        service_requests::send(service_.http, "PUT", std::move(target), std::move(body), std::move(contentType));
    const auto response = co_await task;
    // A transport error is tested first, as there is then no HTTP status to report and 0 stands in
    // its place.
    if (response.error)
        throw ShareUploadError(ShareUploadError::Kind::transport, 0,
                               service_requests::unreachableText(kShareWording, response));
    // A status of 299 still passes and 300 does not, so a redirect that reaches this point counts
    // as a failed upload.
    if (response.status >= 300)
        throw ShareUploadError(ShareUploadError::Kind::uploadFailed, response.status,
                               "Upload to S3 failed (HTTP " + std::to_string(response.status) + ").");
}

platform::Task<bool> ShareUploader::pollPublic(Url publicURL) {
    // The link is handed out whether or not the page answered within the wait; the
    // caller says which.
    auto task = service_requests::waitForPublicPage(service_.http, std::move(publicURL), service_.pollTimeoutSeconds,
                                                    service_.pollIntervalSeconds);
    // False is an ordinary outcome here, not an error. With the default settings the wait of 2
    // seconds spans eight intervals of 0.25 seconds.
    const bool answered = co_await task;
    co_return answered;
}

}  // namespace ombrel::sharing
