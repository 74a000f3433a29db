#pragma once

#include "Models/SearchProvider.h"
#include "Platform/Task.h"

#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

namespace platform {
class HttpClient;
}

/// Query suggestions from the suggestion service of the `google` provider: a GET of
/// "<origin>/complete/search?client=firefox&q=<query>" answering a JSON array whose
/// second element lists the suggestions. Replies are decoded by their declared
/// charset (UTF-8 when none). Nothing is cached or cancelled here; the query is never
/// logged.
class SearchSuggestionService {
public:
    static constexpr std::size_t kMaxSuggestions = 5;
    static constexpr const char* kDefaultOrigin = "https://www.google.com";

    /// The service used by the search modal.
    static SearchSuggestionService& shared();

    explicit SearchSuggestionService(platform::HttpClient& client, std::string origin = kDefaultOrigin);

    /// At most 5 suggestions for `query`, in the service's order. Never fails: every
    /// failure gives the empty list (fetch and parse failures are logged). Providers
    /// other than `google` give the empty list at once, without a request.
    /// Resumes on the main thread; the transfer runs off it.
    platform::Task<std::vector<std::string>> fetchSuggestions(SearchProvider provider, std::string query);

    /// The suggestion address for `query`.
    std::string suggestionURL(std::string_view query) const;

    /// The suggestions in a reply text: the second element of a JSON array when it is
    /// an array of strings (first 5), else none. No value when the text is not JSON.
    static std::optional<std::vector<std::string>> parseReply(std::string_view text, std::string* parseError = nullptr);

private:
    platform::HttpClient& client_;
    std::string origin_;
};

}  // namespace ombrel
