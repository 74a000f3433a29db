#pragma once

#include "Platform/HttpClient.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Sharing/HTMLViewRenderer.h"
#include "Sharing/ServiceError.h"
#include "Sharing/ServiceRequests.h"
#include "Sharing/ShareBundle.h"

#include <string>

namespace ombrel::sharing {

enum class ShareUploadFailure { beginFailed, uploadFailed, malformedResponse, transport };

/// The share service refused or garbled an upload; the text is what the user sees.
class ShareUploadError : public ServiceError<ShareUploadFailure> {
public:
    using ServiceError::ServiceError;
};

/// The client of the share service: asks the service (POST "<apiBase>/begin") for a new
/// share, uploads the rendered public page and the bundle's bytes to the two addresses
/// it hands out, waits briefly until the public page answers and returns its address.
/// The service's address is the user's setting; the client holds no key. Its requests
/// run on the HTTP client's thread; the task resumes on the main thread.
class ShareUploader {
public:
    ShareUploader(platform::HttpClient& http, Url apiBase, double pollTimeoutSeconds = 2.0,
                  double pollIntervalSeconds = 0.25);

    /// A share's public address, and whether its page answered there within the wait.
    struct Uploaded {
        Url publicURL;
        bool confirmed = false;
    };
    /// Throws `ShareUploadError` (a refused or unreadable answer, a transport failure)
    /// or `platform::CancelledError`. The public address is returned once both uploads
    /// succeeded; `confirmed` says whether the page answered within the wait.
    platform::Task<Uploaded> uploadWithRender(ShareBundle bundle, std::string bundleData);

    /// The outside addresses the public page links (none by default).
    HTMLViewRenderer::Sites sites;

    /// The most bytes of the service's answer to a begin request that are read.
    static constexpr std::size_t kMaxBeginAnswerBytes = 64 * 1024;

private:
    struct BeginResponse {
        std::string id;
        Url uploadHtmlURL;
        Url uploadBundleURL;
        Url publicURL;
    };
    platform::Task<BeginResponse> postBegin(ShareKind kind, std::size_t payloadSize);
    platform::Task<void> put(std::string body, Url target, std::string contentType);
    platform::Task<bool> pollPublic(Url publicURL);

    service_requests::ServiceEndpoint service_;
};

}  // namespace ombrel::sharing
