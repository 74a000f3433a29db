/*
 * Turns the JSON arguments of a tool call into a proposal or into a list of messages for the
 * agent. `decode` reads the title, the rationale and the ops one after the other without stopping
 * at a problem, so one answer can name several. The ops are counted as sent, expanded into single
 * moves, counted again and only then decoded one by one. A proposal is returned only when no
 * message was gathered.
 */
#include "Services/Organise/OrganiseProposal.h"

#include "Platform/UnicodeText.h"
#include "Services/AI/AIText.h"

#include <nlohmann/json.hpp>

namespace ombrel {

namespace {

using json = nlohmann::json;

// When `error` is set, `ops` may still hold what was expanded before the failure, so `error` has
// to be looked at first.
struct Expansion {
    std::vector<json> ops;
    std::optional<std::string> error;
};

// One bulk form ("moveSiteNodes" with "siteNodeIds") made one single op per id, each a
// copy of the bulk object with its own id.
bool expandBulk(const json& bulk, const char* singleOp, const char* listKey, const char* idKey,
                std::vector<json>& out) {
    const auto list = bulk.find(listKey);
    if (list == bulk.end() || !list->is_array() || list->empty()) return false;
    // The ids are checked in a pass of their own, before the first copy is made, so that a false
    // return leaves `out` as it was.
    for (const auto& id : *list)
        if (!id.is_string()) return false;
    for (const auto& id : *list) {
        // With "siteNodeIds" [a, b] this gives two "moveSiteNode" ops, for a and then b, and every
        // other field of the bulk object is repeated in both. An id listed twice gives two ops.
        json single = bulk;
        single.erase(listKey);
        single["op"] = singleOp;
        single[idKey] = id;
        out.push_back(std::move(single));
    }
    return true;
}

// Expects an array of objects, which `decode` has checked. The order of the ops is kept. One
// without a string "op" gets an empty kind and passes through unchanged, so that `decodeMove`
// decides on it.
Expansion expandBulkOps(const json& raw) {
    Expansion result;
    for (const auto& op : raw) {
        const auto name = op.find("op");
        const std::string kind = (name != op.end() && name->is_string()) ? name->get<std::string>() : std::string();
        if (kind == "moveSiteNodes") {
            if (!expandBulk(op, "moveSiteNode", "siteNodeIds", "siteNodeId", result.ops)) {
                result.error = "moveSiteNodes requires a non-empty siteNodeIds array";
                return result;
            }
        } else if (kind == "movePages") {
            if (!expandBulk(op, "movePage", "pageIds", "pageId", result.ops)) {
                result.error = "movePages requires a non-empty pageIds array";
                return result;
            }
        } else {
            result.ops.push_back(op);
        }
    }
    // The raw count says little about the work asked for: 3 bulk moves of 200 ids each pass the
    // raw limit but make 600 ops, which is over 500.
    if (result.ops.size() > OrganiseProposal::kMaxExpandedOps) {
        result.error = "at most " + std::to_string(OrganiseProposal::kMaxExpandedOps) +
                       " ops after bulk expansion (got " + std::to_string(result.ops.size()) + ")";
    }
    return result;
}

}  // namespace

std::variant<OrganiseProposal, OrganiseValidationErrors> OrganiseProposal::decode(
    const std::optional<json>& params) {
    std::vector<std::string> messages;
    // Without an object the blocks below read nothing, so both the title and the ops are reported
    // as required.
    const bool isObject = params && params->is_object();

    std::string title;
    if (isObject) {
        const auto it = params->find("title");
        if (it != params->end() && it->is_string()) title = unicode::trimWhitespaceAndNewlines(it->get<std::string>());
    }
    if (title.empty()) messages.push_back("title required (short human summary)");

    std::string rationale;
    if (isObject) {
        const auto it = params->find("rationale");
        if (it != params->end() && it->is_string()) rationale = it->get<std::string>();
    }

    std::vector<import_reorganizer::Move> ops;
    // Stays null when the ops are missing, not an array, empty or hold anything but objects, and
    // these cases share one message. Otherwise it points into `params`, so nothing is copied here.
    const json* raw = nullptr;
    if (isObject) {
        const auto it = params->find("ops");
        if (it != params->end() && it->is_array() && !it->empty()) {
            bool allObjects = true;
            for (const auto& element : *it) allObjects = allObjects && element.is_object();
            if (allObjects) raw = &*it;
        }
    }
    if (!raw) {
        messages.push_back("ops required (non-empty array)");
    } else if (raw->size() > kMaxRawOps) {
        messages.push_back("ops: at most " + std::to_string(kMaxRawOps) + " per proposal (got " +
                           std::to_string(raw->size()) + ")");
    } else {
        auto expansion = expandBulkOps(*raw);
        if (expansion.error) {
            messages.push_back("ops: " + *expansion.error);
        } else {
            // One op that cannot be decoded refuses the whole list; the moves decoded before it
            // are dropped.
            bool decoded = true;
            for (const auto& op : expansion.ops) {
                auto move = import_reorganizer::decodeMove(op);
                if (!move) {
                    decoded = false;
                    break;
                }
                ops.push_back(std::move(*move));
            }
            if (!decoded) {
                ops.clear();
                messages.push_back("ops: could not decode op array \xE2\x80\x94 each op is an object with an 'op' string");
            }
        }
    }

    if (!messages.empty()) return OrganiseValidationErrors{std::move(messages)};
    return OrganiseProposal{std::move(title), std::move(rationale), std::move(ops)};
}

namespace organise_prompt {

std::string reorganiseTopic(const std::string& topicName, const std::string& idPrefix) {
    // The name is user data (it may come from a page's title): it travels between the
    // untrusted-content markers and cannot close them.
    return "Reorganize ONLY my topic \"\n" + AIText::untrusted(AIText::untrustedTitle(topicName)) + "\n\" (topic id " +
           idPrefix +
           "). Restructure within it \xE2\x80\x94 group its sites into sensible subtopics, rename where helpful "
           "\xE2\x80\x94 but do not move anything into or out of it, and leave every other topic untouched.";
}

}  // namespace organise_prompt

}  // namespace ombrel
