#pragma once

#include "Platform/RawValueEnum.h"

#include <string>
#include <string_view>

namespace ombrel {

/// The search engines a query can be sent to.
enum class SearchProvider { google, duckDuckGo, bing, wikipedia, chatGPT, perplexity };

inline constexpr auto kSearchProviders =
    rawValuesInOrder<SearchProvider>("google", "duckduckgo", "bing", "wikipedia", "chatgpt", "perplexity");

inline constexpr RawValueOf<kSearchProviders> searchProviderRaw{};
inline constexpr CaseFromRaw<kSearchProviders> searchProviderFromRaw{};

/// The name shown for the provider ("DuckDuckGo").
std::string_view searchProviderDisplayName(SearchProvider provider);

/// The provider's results-address template: an https URL whose last query value is
/// the placeholder "%@" ("https://www.bing.com/search?q=%@").
std::string_view searchProviderTemplate(SearchProvider provider);

/// Encodes a query as one query value: everything but unreserved characters is
/// percent-encoded, so "&", "=", "+", "#" and "?" inside the query stay part of it.
std::string encodeSearchQuery(std::string_view query);

/// The results address of `query` at the provider's engine.
std::string searchURL(SearchProvider provider, std::string_view query);

}  // namespace ombrel
