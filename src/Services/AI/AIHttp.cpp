#include "Services/AI/AIHttp.h"

namespace ombrel::AIHttp {

platform::Task<Reply> exchange(platform::HttpClient& client, platform::HttpRequest request) {
    auto pending0 = client.performBounded(std::move(request), kMaxReplyBytes);
    auto bounded = co_await pending0;
    Reply reply;
    if (bounded.response.error) {
        reply.transportFailed = true;
        reply.transportMessage = bounded.response.error->message;
        co_return reply;
    }
    if (bounded.tooLarge) {
        reply.transportFailed = true;
        reply.transportMessage = "The reply was too large.";
        co_return reply;
    }
    reply.status = bounded.response.status;
    reply.body = std::move(bounded.body);
    co_return reply;
}

}  // namespace ombrel::AIHttp
