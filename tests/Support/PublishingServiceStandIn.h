#pragma once

// A stand-in for the publishing service on 127.0.0.1: "begin" hands out slot n
// ("p<n>", its upload and public addresses on this server), an uploaded page answers,
// and a take-down of a slot (by its id or the last part of its public address)
// answers 204 (others 404).

#include "Support/LocalHttpServer.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <set>
#include <string>

namespace ombrel::test {

struct PublishingService {
    std::atomic<int> begins{0};
    std::atomic<int> refuseBegins{0};  // the first n begins are refused with 500
    std::atomic<int> takeDowns{0};
    int beginStatus = 200;
    std::string beginBody;  // empty: a well-formed answer
    int headStatus = 200;
    std::mutex lock;
    std::set<std::string> uploads;  // the bodies put
    LocalHttpServer server{[this](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        response.headers = {{"Content-Type", "application/json"}};
        if (request.method == "POST" && request.target == "/api/begin") {
            const int n = ++begins;
            if (n <= refuseBegins) {
                response.status = 500;
                return response;
            }
            response.status = beginStatus;
            response.body = !beginBody.empty()
                                ? beginBody
                                : nlohmann::json{{"id", "p" + std::to_string(n)},
                                                 {"uploadUrl", server.url("/upload/" + std::to_string(n))},
                                                 {"publicUrl", server.url("/p/" + std::to_string(n))}}
                                      .dump();
        } else if (request.method == "PUT") {
            std::lock_guard<std::mutex> held(lock);
            uploads.insert(request.body);
            response.status = 200;
        } else if (request.method == "HEAD") {
            response.status = headStatus;
        } else if (request.method == "DELETE") {
            ++takeDowns;
            // The slot by its id ("p1") or by the last part of its public address ("1").
            const std::string prefix = "/api/publication/";
            std::string slot = request.target.starts_with(prefix) ? request.target.substr(prefix.size()) : "";
            if (slot.starts_with('p')) slot.erase(0, 1);
            const bool known = !slot.empty() && slot.find_first_not_of("0123456789") == std::string::npos;
            response.status = known ? 204 : 404;
        } else {
            response.status = 404;
        }
        return response;
    }};
};

}  // namespace ombrel::test
