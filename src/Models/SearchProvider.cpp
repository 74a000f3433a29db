/*
 * Turns a provider and the user's text into a results address: searchURL copies the provider's
 * template and puts the encoded query where the "%@" marker stands. A new provider needs a case in
 * both switches here as well as its raw name in the header's list.
 */
#include "Models/SearchProvider.h"

#include "Platform/Url.h"

namespace ombrel {

std::string_view searchProviderDisplayName(SearchProvider provider) {
    switch (provider) {
        case SearchProvider::google: return "Google";
        case SearchProvider::duckDuckGo: return "DuckDuckGo";
        case SearchProvider::bing: return "Bing";
        case SearchProvider::wikipedia: return "Wikipedia";
        case SearchProvider::chatGPT: return "ChatGPT";
        case SearchProvider::perplexity: return "Perplexity";
    }
    // Reached only by a value outside the enumerators, such as a cast integer; the template
    // fallback picks the same engine.
    return "Google";
}

std::string_view searchProviderTemplate(SearchProvider provider) {
    switch (provider) {
        case SearchProvider::google: return "https://www.google.com/search?q=%@";
        case SearchProvider::duckDuckGo: return "https://duckduckgo.com/?q=%@";
        case SearchProvider::bing: return "https://www.bing.com/search?q=%@";
        case SearchProvider::wikipedia: return "https://en.wikipedia.org/wiki/Special:Search?search=%@";
        case SearchProvider::chatGPT: return "https://chatgpt.com/?q=%@";
        case SearchProvider::perplexity: return "https://www.perplexity.ai/search?q=%@";
    }
    return "https://www.google.com/search?q=%@";
}

std::string encodeSearchQuery(std::string_view query) { return Url::percentEncode(query); }

std::string searchURL(SearchProvider provider, std::string_view query) {
    std::string address(searchProviderTemplate(provider));
    const auto placeholder = address.find("%@");
    if (placeholder == std::string::npos) return address;
    // The 2 is the length of "%@". Because the query is encoded first, a&b for Bing ends in
    // q=a%26b and the ampersand can't start a second parameter.
    address.replace(placeholder, 2, encodeSearchQuery(query));
    return address;
}

}  // namespace ombrel
