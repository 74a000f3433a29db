/*
 * Turns a typed query into a short list of completions over HTTP. fetchSuggestions drives the
 * rest: it builds the address with suggestionURL, awaits the transfer and hands the decoded text
 * to parseReply. Transport errors and malformed JSON are logged with the same prefix, while valid
 * JSON of another shape gives an empty list without a log line.
 */
#include "Services/SearchSuggestionService.h"

#include "Platform/HttpClient.h"
#include "Platform/Log.h"

#include <nlohmann/json.hpp>

namespace ombrel {

namespace {
constexpr const char* kFailureLine = "⚠️ Failed to fetch Google suggestions: ";
}

SearchSuggestionService& SearchSuggestionService::shared() {
    static SearchSuggestionService service(platform::HttpClient::shared());
    return service;
}

// The client is held by reference and must outlive the service. The origin must not end in a
// slash, because suggestionURL appends a path that starts with one.
SearchSuggestionService::SearchSuggestionService(platform::HttpClient& client, std::string origin)
    : client_(client), origin_(std::move(origin)) {}

std::string SearchSuggestionService::suggestionURL(std::string_view query) const {
    return origin_ + "/complete/search?client=firefox&q=" + encodeSearchQuery(query);
}

// ["ca",["cat","car"]] gives cat and car. No value means a syntax error and an empty list means
// JSON without usable suggestions; fetchSuggestions logs just the first case.
std::optional<std::vector<std::string>> SearchSuggestionService::parseReply(std::string_view text,
                                                                            std::string* parseError) {
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        if (parseError) *parseError = e.what();
        return std::nullopt;
    }
    std::vector<std::string> suggestions;
    if (!parsed.is_array() || parsed.size() < 2 || !parsed[1].is_array()) return suggestions;
    // The whole list is checked before anything is copied, so one non-string spoils the reply even
    // when it sits past the first five.
    for (const auto& item : parsed[1])
        if (!item.is_string()) return std::vector<std::string>{};
    for (const auto& item : parsed[1]) {
        if (suggestions.size() == kMaxSuggestions) break;
        suggestions.push_back(item.get<std::string>());
    }
    return suggestions;
}

// The query is taken by value because a coroutine can still be running after the caller's string
// is gone.
platform::Task<std::vector<std::string>> SearchSuggestionService::fetchSuggestions(SearchProvider provider,
                                                                                  std::string query) {
    if (provider != SearchProvider::google) co_return std::vector<std::string>{};
    const auto url = Url::parse(suggestionURL(query));
    if (!url) co_return std::vector<std::string>{};

    auto request = platform::HttpRequest::get(*url);
    const platform::HttpResponse response = co_await client_.perform(std::move(request));
    if (response.error) {
        platform::logLine(kFailureLine + response.error->message);
        co_return std::vector<std::string>{};
    }
    // The reply's status is not examined: an error page simply fails to parse.
    std::string parseError;
    auto suggestions = parseReply(response.text(), &parseError);
    if (!suggestions) {
        platform::logLine(kFailureLine + parseError);
        co_return std::vector<std::string>{};
    }
    co_return std::move(*suggestions);
}

}  // namespace ombrel
