#pragma once

#include "Platform/HttpClient.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Sharing/ServiceError.h"
#include "Sharing/ServiceRequests.h"

#include <string>

namespace ombrel::sharing {

enum class PublishFailure { beginFailed, uploadFailed, publicURLNotReady, malformedResponse, transport };

/// The publishing service refused or garbled a request; the text is what the user sees.
class PublishError : public ServiceError<PublishFailure> {
public:
    using ServiceError::ServiceError;
};

/// The client of the publishing service: puts one self-contained HTML page on the web
/// (POST "<apiBase>/begin" for a slot, PUT the page where the answer says, then wait
/// until the public address answers) and takes a published page down again (DELETE
/// "<apiBase>/publication/<id>"). The service's address is the user's setting; the
/// client holds no key and keeps nothing between calls. Main thread (its requests run
/// on the HTTP client's thread).
class PublishUploader {
public:
    /// Defaults key of the publishing service's API address; no built-in value.
    static constexpr const char* kServiceAddressKey = "ombrel.publishing.apiBaseURL";
    static constexpr std::size_t kMaxBeginAnswerBytes = 64 * 1024;

    PublishUploader(platform::HttpClient& http, Url apiBase, double pollTimeoutSeconds = 10.0,
                    double pollIntervalSeconds = 0.25);

    /// The page's public address. Throws `PublishError` or `platform::CancelledError`.
    platform::Task<Url> publish(std::string html);
    /// Throws `PublishError(uploadFailed)` when the service does not confirm.
    platform::Task<void> unpublish(std::string id);

private:
    service_requests::ServiceEndpoint service_;
};

}  // namespace ombrel::sharing
