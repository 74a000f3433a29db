#include "Sharing/ShareUploader.h"

#include "Platform/Scheduler.h"
#include "Sharing/HTMLViewRenderer.h"

#include <nlohmann/json.hpp>

namespace ombrel::sharing {

namespace {

ShareUploadError transportError(const platform::HttpResponse& response) {
    return ShareUploadError(ShareUploadError::Kind::transport, 0,
                            "The share service could not be reached: " +
                                (response.error ? response.error->message : std::string("no answer")));
}

/// A share id goes into the page and into links: letters, digits, "-" and "_" only.
bool isShareId(const std::string& id) {
    if (id.empty() || id.size() > 128) return false;
    for (const char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    return true;
}

std::optional<Url> webURL(const nlohmann::json& answer, const char* key) {
    const auto found = answer.find(key);
    if (found == answer.end() || !found->is_string()) return std::nullopt;
    auto url = Url::parse(found->get<std::string>());
    if (!url || (url->scheme() != "https" && url->scheme() != "http")) return std::nullopt;
    return url;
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

platform::Task<Url> ShareUploader::uploadWithRender(ShareBundle bundle, std::string bundleData) {
    auto beginTask = postBegin(bundle.manifest.kind, bundleData.size());
    const BeginResponse begin = co_await beginTask;
    std::string page = bundle.manifest.kind == ShareKind::map && bundle.mapPayload
                           ? HTMLViewRenderer::renderMap(*bundle.mapPayload, begin.id)
                       : bundle.topicPayload ? HTMLViewRenderer::renderTopic(*bundle.topicPayload, begin.id)
                                             : std::string();
    // The page first: when it is refused, the bundle is not sent at all.
    auto pageTask = put(std::move(page), begin.uploadHtmlURL, "text/html; charset=utf-8");
    co_await pageTask;
    auto bundleTask = put(std::move(bundleData), begin.uploadBundleURL, "application/zip");
    co_await bundleTask;
    auto pollTask = pollPublic(begin.publicURL);
    co_await pollTask;
    co_return begin.publicURL;
}

platform::Task<ShareUploader::BeginResponse> ShareUploader::postBegin(ShareKind kind, std::size_t payloadSize) {
    std::string path = apiBase_.path();
    if (path.empty() || path.back() != '/') path += '/';
    path += "begin";
    const nlohmann::json body = {{"kind", std::string(toString(kind))}, {"payloadSize", payloadSize}};
    auto request = platform::HttpRequest::post(apiBase_.withQuery(std::nullopt).withFragment(std::nullopt).withPath(path),
                                               body.dump(), "application/json");
    request.timeout = 60.0;
    request.followRedirects = false;
    auto task = http_.performBounded(std::move(request), kMaxBeginAnswerBytes);
    const auto answer = co_await task;
    if (answer.response.error) {
        if (answer.response.wasCancelled()) throw platform::CancelledError();
        throw transportError(answer.response);
    }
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
    auto html = webURL(json, "uploadHtml");
    auto zip = webURL(json, "uploadBundle");
    auto publicURL = webURL(json, "publicUrl");
    if (!html || !zip || !publicURL || !isShareId(id->get<std::string>())) throw malformed();
    co_return BeginResponse{id->get<std::string>(), std::move(*html), std::move(*zip), std::move(*publicURL)};
}

platform::Task<void> ShareUploader::put(std::string body, Url target, std::string contentType) {
    platform::HttpRequest request;
    request.method = "PUT";
    request.url = target;
    request.body = std::move(body);
    request.timeout = 60.0;
    request.setHeader("content-type", std::move(contentType));
    auto task = http_.perform(std::move(request));
    const auto response = co_await task;
    if (response.error) {
        if (response.wasCancelled()) throw platform::CancelledError();
        throw transportError(response);
    }
    if (response.status >= 300)
        throw ShareUploadError(ShareUploadError::Kind::uploadFailed, response.status,
                               "Upload to S3 failed (HTTP " + std::to_string(response.status) + ").");
}

platform::Task<void> ShareUploader::pollPublic(Url publicURL) {
    auto& scheduler = platform::Scheduler::main();
    const double deadline = scheduler.monotonicNow() + pollTimeoutSeconds_;
    while (scheduler.monotonicNow() < deadline) {
        if (pollIntervalSeconds_ > 0) {
            auto pause = platform::sleepFor(pollIntervalSeconds_);
            co_await pause;
        }
        platform::HttpRequest request;
        request.method = "HEAD";
        request.url = publicURL;
        request.timeout = 60.0;
        auto task = http_.perform(std::move(request));
        const auto response = co_await task;
        if (!response.error && response.status == 200) co_return;
    }
}

}  // namespace ombrel::sharing
