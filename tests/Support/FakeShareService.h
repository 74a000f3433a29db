/*
 * Plays both ends of a share over local HTTP: the POST to begin returns JSON whose upload and
 * public addresses point back at the same server, and the PUT and HEAD requests that follow are
 * answered with the configured statuses. The fields are read at each request, so a test can change
 * them between steps.
 */
#pragma once

// A share service on 127.0.0.1 for the tests of sharing by link.

#include "Support/LocalHttpServer.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace ombrel::test {

/// A fake share service: "begin" hands out upload and public addresses on itself.
struct ShareService {
    int beginStatus = 200;
    std::string beginBody;  // empty: a well-formed answer
    int htmlStatus = 200;
    int bundleStatus = 204;
    int headStatus = 200;
    // Declared after the fields its handler reads, so they exist before the server starts and
    // outlive it. The handler holds `this`, so the object must not be copied or moved.
    LocalHttpServer server{[this](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        response.headers = {{"Content-Type", "application/json"}};
        if (request.method == "POST" && request.target == "/api/v1/begin") {
            response.status = beginStatus;
            // The body does not depend on `beginStatus`: a 500 still carries the well-formed
            // answer unless `beginBody` is set.
            response.body = !beginBody.empty() ? beginBody
                                               : nlohmann::json{{"id", "Ab3_x"},
                                                                {"uploadHtml", server.url("/upload/html?sig=1")},
                                                                {"uploadBundle", server.url("/upload/zip?sig=2")},
                                                                {"publicUrl", server.url("/s/Ab3_x")}}
                                                     .dump();
        } else if (request.method == "PUT") {
            // Matches by prefix because the target includes the query, as in "/upload/html?sig=1";
            // a PUT to another path gets `bundleStatus`.
            response.status = request.target.rfind("/upload/html", 0) == 0 ? htmlStatus : bundleStatus;
        } else if (request.method == "HEAD" && request.target == "/s/Ab3_x") {
            response.status = headStatus;
        } else {
            response.status = 404;
        }
        return response;
    }};
    std::vector<LocalHttpServer::Request> requestsOf(const std::string& method) const {
        std::vector<LocalHttpServer::Request> out;
        for (const auto& r : server.requests())
            if (r.method == method) out.push_back(r);
        return out;
    }
};

}  // namespace ombrel::test
