#pragma once

// Matching typed text against the open map's topics: a typed web address turns into
// words about its site, and the topics whose name, keywords or summary hold the
// words come back best first, labelled. No state; the view model applies it.

#include "Models/Branch.h"
#include "Platform/Url.h"

#include <cstddef>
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
/// The host's labels, lower-cased, without the top-level domain, each of at least 3 characters.
std::vector<std::string> hostTerms(const Url& url);
/// The host's words, each written three times so they weigh like a phrase ("a a a b b b");
/// empty when the host has none.
std::string domainQuery(const Url& url);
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
/// alone without host words).
std::string matchText(const std::string& query, const std::optional<FetchedPage>& page = std::nullopt);

/// The label of a score, by the number of words in the query.
std::string reasonFor(const std::string& query, double score);
/// The candidates whose text holds the query's words (of 3 characters or more), best
/// first (ties keep the candidates' order), at most `limit`.
std::vector<TopicScore> wordMatches(const std::string& query, const std::vector<Branch>& candidates, std::size_t limit);

}  // namespace ombrel::semantic_match
