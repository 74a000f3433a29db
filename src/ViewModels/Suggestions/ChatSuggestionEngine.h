#pragma once

// One AI request for a topic that yields both chat pills (tasks the user could hand to
// the agent) and new websites to visit: the topic's text digest, the combined prompt,
// and the reading of the answer. The answer comes from a remote model and is untrusted:
// the parser keeps only what passes every check (well-formed public domains, bounded
// texts without control characters, bounded counts) and never fails. Pure; any thread.

#include "Platform/Uuid.h"
#include "Models/SuggestedSite.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrel::chat_suggestion_engine {

/// A live subtopic of the topic: its id and name, in the topic's stored order.
using SubtopicReference = std::pair<Uuid, std::string>;

inline constexpr std::size_t kDigestTitles = 15;
inline constexpr std::size_t kDigestTitleCharacters = 120;
inline constexpr std::size_t kMaxPills = 2;
inline constexpr std::size_t kPillCharacters = 90;
inline constexpr std::size_t kExaminedSites = 16;
inline constexpr std::size_t kRationaleCharacters = 160;
inline constexpr std::size_t kTitleCharacters = 120;
inline constexpr std::size_t kShortestHandle = 8;
/// The longest answer read; a longer one is cut before parsing.
inline constexpr std::size_t kMaxAnswerBytes = 64 * 1024;
/// The longest domain name the DNS allows, and its longest label.
inline constexpr std::size_t kMaxDomainBytes = 253;
inline constexpr std::size_t kMaxLabelBytes = 63;

struct ParsedAnswer {
    std::vector<std::string> pills;
    std::vector<search::SuggestedSite> sites;
};

/// Short handles of the subtopic ids: for each, a prefix of its lower-case hyphenated
/// text of 8 characters or more, long enough to be unique among them.
std::vector<std::string> subtopicHandles(const std::vector<Uuid>& ids);

/// "Topic: name", the subtopics (with their handles when references are given), then up
/// to 15 page titles (white space collapsed, at most 120 characters each).
std::string buildDigest(std::string_view topicName, const std::vector<std::string>& subtopicNames,
                        const std::vector<SubtopicReference>& subtopics, const std::vector<std::string>& pageTitles);

/// The prompt asking for a JSON object with "sites" (and "pills" when asked), avoiding
/// the given domains.
std::string combinedPrompt(std::string_view digest, bool includePills, const std::vector<std::string>& avoidDomains);

/// The pills and sites of an answer: pills trimmed, 1 to 90 characters, at most 2; sites
/// at most 16, each an https address of a checked public domain (one per domain, a
/// leading "www" label ignored), with a title and rationale cut to size and a subtopic
/// when the answer's handle names exactly one. Anything unreadable gives empty lists.
ParsedAnswer parseCombined(std::string_view answer, const std::vector<SubtopicReference>& subtopics);

/// Whether text is a domain the parser accepts: lower-case letters, digits and inner
/// hyphens in two or more labels, within DNS lengths, not an IP address, under a
/// public suffix the public suffix list knows and not itself a suffix.
bool isAcceptableDomain(std::string_view domain);

}  // namespace ombrel::chat_suggestion_engine
