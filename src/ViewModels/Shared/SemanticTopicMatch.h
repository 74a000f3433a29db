#pragma once

// Matching typed text against the open map's topics: a typed web address turns into
// words about its site, and the topics whose name, keywords or summary hold the
// words come back best first, labelled. No state; the view model applies it.

#include "Platform/Url.h"
#include "Services/Embeddings/EmbeddingService.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::semantic_match {

/// A topic that matched, its score and label ("Strong match", "Good semantic match", …).
struct TopicScore {
    Uuid branchId;
    double score = 0;
    std::string reason;
};

/// A query that starts with "http://" or "https://", or has no blank and reads as
/// dotted host labels with an optional path ("name.tld", "name.tld/path").
bool looksLikeWebAddress(std::string_view query);
/// The address a typed web address stands for; none when it has no host.
std::optional<Url> addressOf(std::string_view query);
/// Whether a word names what a site is about (not a generic web word such as "shop").
using SpecificTermTest = std::function<bool(const std::string& term)>;

/// The host's labels, lower-cased, without the top-level domain, each of at least 3
/// characters and, with a test given, specific.
std::vector<std::string> hostTerms(const Url& url, const SpecificTermTest& isSpecific = {});
/// The host's words, each written three times so they weigh like a phrase ("a a a b b b");
/// empty when the host has none.
std::string domainQuery(const Url& url, const SpecificTermTest& isSpecific = {});
/// Whether a typed address is complete enough to fetch: its host is an IP address,
/// "localhost", or a name with a registrable part under a known public suffix (so
/// "example.c" on its way to "example.com" is not fetched).
bool isCompleteWebAddress(const Url& url);

/// What fetching a typed address's page brought back.
struct FetchedPage {
    std::optional<std::string> title;
};
/// The text matched for a query. Not a web address: the query as typed. A web address:
/// with no page fetched, its host words, else the query as typed; with a page whose
/// title is empty, the query as typed; else the host words and the title (the title
/// alone without host words). With a test given, only the host's specific words count.
std::string matchText(const std::string& query, const std::optional<FetchedPage>& page = std::nullopt,
                      const SpecificTermTest& isSpecific = {});

/// The label of a score, by the number of words in the query.
std::string reasonFor(const std::string& query, double score);
/// The candidates whose text holds the query's words (of 3 characters or more), best
/// first (ties keep the candidates' order), at most `limit`.
std::vector<TopicScore> wordMatches(const std::string& query, const std::vector<EmbeddingService::TopicText>& candidates,
                                    std::size_t limit);

}  // namespace ombrel::semantic_match
