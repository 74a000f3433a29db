/*
 * Answers a request for one of the program's documents: the address is parsed, the provider is
 * asked for the HTML, and the result goes back through `respond`. An unreadable address, an absent
 * provider and a document the provider does not have all give the same 404 page.
 */
#include "Services/TopicSummary/OmbrelDocSchemeHandler.h"

namespace ombrel {

namespace {

constexpr const char* kMissingDocumentPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Not found</title></head>"
    "<body><p>This document does not exist.</p></body></html>";

platform::UrlSchemeResponse missingDocument() { return {404, "text/html", kMissingDocumentPage}; }

}  // namespace

void OmbrelDocSchemeHandler::handle(const std::string& url, std::function<void(platform::UrlSchemeResponse)> respond) {
    const auto parsed = Url::parse(url);
    const auto document = parsed ? OmbrelDocURL::parse(*parsed) : std::nullopt;
    if (!document || !htmlProvider_) {
        respond(missingDocument());
        return;
    }
    // `respond` moves into the callback, so the request stays open until the provider answers.
    htmlProvider_(*document, [respond = std::move(respond)](std::optional<std::string> html) {
        if (!html) {
            respond(missingDocument());
            return;
        }
        respond({200, "text/html", std::move(*html)});
    });
}

}  // namespace ombrel
