// The answer to a request for an upload slot, judged alike for the share service and
// the publishing service, each failure worded with the service's own names.

#include <gtest/gtest.h>

#include "Sharing/PublishUploader.h"
#include "Sharing/ServiceRequests.h"
#include "Sharing/ShareUploader.h"

#include <nlohmann/json.hpp>

namespace ombrel::sharing {
namespace {

using service_requests::SlotRefusal;

// The first text names the service in "could not be reached"; the second names its API, with a
// capital at the start of a sentence and without one inside it. The cases below hold pointers to
// these constants.
constexpr service_requests::ServiceWording kPublish{"publishing service", "publish"};
constexpr service_requests::ServiceWording kShare{"share service", "upload"};

// Builds an HTTP answer by hand, with no network involved. The transport error is set just for an
// unreachable service; such rows use status 0, as no answer arrived to carry one.
platform::HttpClient::BoundedResponse answer(int status, std::string body, bool tooLarge = false,
                                             bool unreachable = false) {
    platform::HttpClient::BoundedResponse a;
    a.response.status = status;
    if (unreachable) a.response.error = platform::HttpTransportError{platform::HttpTransportError::Kind::cannotConnect,
                                                                      "connection refused"};
    a.body = std::move(body);
    a.tooLarge = tooLarge;
    return a;
}

// Runs answers through the shared reader with either service's wording and checks that the
// judgement depends on the answer alone, while the text follows the wording.
TEST(ServiceSlotAnswer, EachServiceWordsTheSameRefusalsInItsOwnNames) {
    struct Case {
        platform::HttpClient::BoundedResponse answer;
        const service_requests::ServiceWording* wording;
        std::optional<SlotRefusal::Reason> reason;
        // Expected in the refusal; an accepted answer yields none, so its 0 goes unchecked.
        int status;
        const char* text;
    };
    const auto unreachable = SlotRefusal::Reason::unreachable;
    const auto refused = SlotRefusal::Reason::refused;
    const auto malformed = SlotRefusal::Reason::malformed;
    // The first problem decides. A transport error comes before the status, and a status other
    // than the expected 200 before the body: 201 is refused although its body is good. After that
    // an oversized body is malformed even when the part at hand parses, and so is anything but an
    // object whose `id` is a string: a list, broken JSON, the number 7 or a missing key.
    const Case cases[] = {
        {answer(200, R"({"id":"a1"})"), &kPublish, std::nullopt, 0, ""},
        {answer(200, R"({"id":"a1"})"), &kShare, std::nullopt, 0, ""},
        {answer(0, "", false, true), &kPublish, unreachable, 0,
         "The publishing service could not be reached: connection refused"},
        {answer(0, "", false, true), &kShare, unreachable, 0,
         "The share service could not be reached: connection refused"},
        {answer(201, R"({"id":"a1"})"), &kPublish, refused, 201, "Publish API rejected request (HTTP 201)."},
        {answer(503, ""), &kShare, refused, 503, "Upload API rejected request (HTTP 503)."},
        {answer(200, R"({"id":"a1"})", true), &kPublish, malformed, 200, "Unexpected response from publish API."},
        {answer(200, "[1,2]"), &kShare, malformed, 200, "Unexpected response from upload API."},
        {answer(200, "not json"), &kPublish, malformed, 200, "Unexpected response from publish API."},
        {answer(200, R"({"id":7})"), &kShare, malformed, 200, "Unexpected response from upload API."},
        {answer(200, R"({"slot":"a1"})"), &kPublish, malformed, 200, "Unexpected response from publish API."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.wording->service) + " " + std::to_string(c.answer.response.status) + " " +
                     c.answer.body);
        // Filled by the reader; its content is checked for accepted answers, where no refusal
        // comes back.
        nlohmann::json object;
        const auto refusal = service_requests::readSlotAnswer(c.answer, *c.wording, object);
        // Stops here on a mismatch, since the lines below read the refusal and the expected reason
        // without asking again whether they exist.
        ASSERT_EQ(refusal.has_value(), c.reason.has_value());
        if (!refusal) {
            EXPECT_EQ(object.at("id"), "a1");
            continue;
        }
        EXPECT_EQ(refusal->reason, *c.reason);
        EXPECT_EQ(refusal->status, c.status);
        EXPECT_EQ(refusal->text, c.text);
    }
}

// One refusal is thrown as either service's error type. Each type has its own list of kinds, and
// the three reasons must map to the matching kind in both.
TEST(ServiceSlotAnswer, ARefusalIsThrownAsTheServicesOwnErrorKind) {
    struct Case {
        SlotRefusal::Reason reason;
        PublishError::Kind publishKind;
        ShareUploadError::Kind shareKind;
    };
    const Case cases[] = {
        {SlotRefusal::Reason::unreachable, PublishError::Kind::transport, ShareUploadError::Kind::transport},
        {SlotRefusal::Reason::refused, PublishError::Kind::beginFailed, ShareUploadError::Kind::beginFailed},
        {SlotRefusal::Reason::malformed, PublishError::Kind::malformedResponse,
         ShareUploadError::Kind::malformedResponse},
    };
    for (const auto& c : cases) {
        // The status and text are arbitrary and fit none of the reasons, so finding them in the
        // error shows they were carried over and not worked out anew from the reason.
        const SlotRefusal refusal{c.reason, 418, "words"};
        // The handler takes this service's type alone; an error of another type would leave the
        // test body and be reported as a failure.
        try {
            refusal.raise<PublishError>();
        } catch (const PublishError& error) {
            EXPECT_EQ(error.kind(), c.publishKind);
            EXPECT_EQ(error.status(), 418);
            EXPECT_STREQ(error.what(), "words");
        }
        try {
            refusal.raise<ShareUploadError>();
        } catch (const ShareUploadError& error) {
            EXPECT_EQ(error.kind(), c.shareKind);
            EXPECT_EQ(error.status(), 418);
        }
    }
}

}  // namespace
}  // namespace ombrel::sharing
