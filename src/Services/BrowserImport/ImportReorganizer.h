#pragma once

// Small named edits of a plan, as an AI reviewer or an agent's proposal gives them: the
// move record and its JSON form, the lenient cut of a JSON object out of an AI reply,
// applying a list of moves with a report of those that could not be, and the clean-up
// passes that tidy a plan afterwards. Pure functions: nothing here stores, logs or fails.

#include "Models/ImportPlan.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::import_reorganizer {

/// One edit. `op` names its kind; which other fields count depends on the kind. The id
/// fields are whole ids or prefixes of at least 8 characters, in any letter case.
struct Move {
    std::string op;
    std::optional<std::string> topic;
    std::optional<std::string> subtopic;
    std::optional<std::string> name;
    std::optional<std::string> from;
    std::optional<std::string> into;
    std::optional<std::string> fromTopic;
    std::optional<std::string> intoTopic;
    std::optional<std::string> newName;
    std::optional<std::vector<std::string>> subtopics;
    std::optional<std::vector<std::string>> siteNodeDomains;
    std::optional<std::string> domain;
    std::optional<std::string> fromSubtopic;
    std::optional<std::string> toTopic;
    std::optional<std::string> toSubtopic;
    std::optional<std::string> underTopic;
    std::optional<std::string> topicId;
    std::optional<std::string> subtopicId;
    std::optional<std::string> siteNodeId;
    std::optional<std::string> pageId;
    std::optional<std::string> toTopicId;
    std::optional<std::string> toSubtopicId;

    bool operator==(const Move&) const = default;
};

/// A move read from one JSON object: "op" must be a text; every other known key may be
/// missing or null, and a value of the wrong type makes the move unreadable. Other keys
/// are ignored.
std::optional<Move> decodeMove(const nlohmann::json& object);
/// The move as a JSON object: "op" always, every other key only when present.
nlohmann::json encodeMove(const Move& move);
/// The envelope {"moves": [...]}.
nlohmann::json encodeMoves(const std::vector<Move>& moves);

/// The text of the first complete JSON object in `text` (braces balanced outside
/// double-quoted strings), or none.
std::optional<std::string> extractJSONObject(std::string_view text);
/// The moves of an AI reply holding {"moves": [...]}; none when the reply holds no
/// readable list (an empty list is an answer: nothing is to change).
std::optional<std::vector<Move>> parseMoves(std::string_view reply);

struct ApplyReport {
    ImportPlan plan;
    /// Positions (0-based, ascending, each once) of the moves that were not applied.
    std::vector<std::size_t> unmatched;
    /// Why each of those was not ("a topic cannot be merged into itself"), in their order.
    std::vector<std::string> refusals;
};

/// Applies the moves in order, each to the plan as the ones before left it. A merge or a
/// nesting is applied only while more than `minTopLevelTopics` filed topics remain. A move
/// that is not applied leaves the plan as it was and is listed (a split never is).
ApplyReport applyWithReport(const std::vector<Move>& moves, const ImportPlan& plan, int minTopLevelTopics);

struct ReachedApplyReport {
    /// Positions (ascending) of the plan's topics the moves may reach; every other topic
    /// is left exactly as it was.
    std::vector<std::size_t> reached;
    /// The reached topics as the moves left them, in their order (those merged or nested
    /// away gone), then the topics the moves made.
    std::vector<PlanTopic> topics;
    std::vector<std::size_t> unmatched;
    std::vector<std::string> refusals;
};

/// `applyWithReport` on a large plan without copying it: only the topics a move may reach
/// (one that carries an id a move names, or is named, or has a direct subtopic named, in
/// any letter case, by one) are copied and edited. Putting them back in their places,
/// followed by the made ones, gives `applyWithReport`'s plan. A plan whose topics are not
/// told apart by their ids, or where a topic not reached carries an id a reached one
/// carries too, is reached whole.
ReachedApplyReport applyToReachedTopics(const std::vector<Move>& moves, const ImportPlan& plan,
                                        int minTopLevelTopics);

/// The pages the review's digest lists at most.
inline constexpr std::size_t kDigestPageBudget = 400;
/// The plan as the AI review reads it: "Map: …", then every topic and subtopic with its
/// page count (indented two spaces a level), and one line "domain: title" a page, depth
/// first, until `maxPages` pages are listed; a last line counts those left out. Titles
/// are made one line (so a title cannot pose as a topic line) and cut at 100 characters.
std::string fullDigest(const ImportPlan& plan, std::size_t maxPages = kDigestPageBudget);

/// Drops every subtopic, at any depth, and every topic that holds no page below it.
ImportPlan pruneEmptyNodes(const ImportPlan& plan);
/// The same for one topic: none when it holds no page below it.
std::optional<PlanTopic> prunedTopic(PlanTopic topic);
/// Merges sibling subtopics whose names are equal apart from letter case, depth-first.
ImportPlan mergeSiblingSubtopics(const ImportPlan& plan);
/// A topic with no site node of its own and one subtopic takes that subtopic's content.
ImportPlan flattenSingletonSubtopics(const ImportPlan& plan);
/// A subtopic holding exactly one site node and nothing else gives it to its parent.
ImportPlan dissolveSingletonSubtopics(const ImportPlan& plan);
/// The four passes above in the order an import runs them: prune, merge siblings,
/// flatten, dissolve.
ImportPlan cleanedUp(const ImportPlan& plan);
/// Adds an empty, unfiled "Miscellaneous" topic unless one exists in any letter case.
ImportPlan withMiscellaneousTopic(const ImportPlan& plan);

}  // namespace ombrel::import_reorganizer
