/*
 * Joins the stored conversations with the live session states by id and shapes the result for the
 * short menu and the searchable console. Both lists take their badge from the same function, keep
 * the order of the summaries they are given, and are built afresh on each call. The search trims
 * the query before it lowercases it.
 */
#include "App/Chat/ChatListDerivation.h"

#include "MCP/MCPSession.h"
#include "Platform/UnicodeText.h"

namespace ombrel::chat::list_derivation {

// The order of the tests is the priority: a session that needs attention, runs and has 3 unread
// messages shows only the first. A conversation without a state has no indicator.
std::optional<Indicator> indicator(const Uuid& id, const States& states) {
    const auto found = states.find(id);
    if (found == states.end()) return std::nullopt;
    if (found->second.needsAttention) return Indicator::needsAttention;
    if (found->second.isRunning) return Indicator::running;
    if (found->second.unreadCount > 0) return Indicator::unread;
    return std::nullopt;
}

MenuRows menuRows(const std::vector<Summary>& summaries, const States& states) {
    MenuRows menu;
    for (const auto& summary : summaries) {
        // Tested before the push, so the menu stops at exactly ten rows; the caller's order
        // decides which ten.
        if (menu.rows.size() == kMenuRowLimit) break;
        menu.rows.push_back(Row{summary.id, summary.title, indicator(summary.id, states)});
    }
    // One conversation is enough for "View All"; it does not wait for the limit to be passed.
    menu.showViewAll = !summaries.empty();
    return menu;
}

std::string trimmedQuery(const std::string& query) {
    const auto first = query.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // Cannot fail, since a character that is no blank was found above. For "  a b " the ends are 2
    // and 4, which gives the three characters "a b".
    const auto last = query.find_last_not_of(" \t");
    return query.substr(first, last - first + 1);
}

std::vector<Row> consoleRows(const std::vector<Summary>& summaries, const States& states, const std::string& query,
                             const std::set<Uuid>& transcriptMatches) {
    const auto needle = unicode::lowercased(trimmedQuery(query));
    std::vector<Row> rows;
    for (const auto& summary : summaries) {
        // A transcript match is by id and keeps a row whose title lacks the query.
        const bool keep = needle.empty() || unicode::lowercased(summary.title).find(needle) != std::string::npos ||
                          transcriptMatches.count(summary.id) > 0;
        if (keep) rows.push_back(Row{summary.id, summary.title, indicator(summary.id, states)});
    }
    return rows;
}

int aggregateUnread(const States& states) {
    int total = 0;
    // Counts each state, whether or not a list shows its conversation.
    for (const auto& [id, state] : states) total += state.unreadCount;
    return total;
}

bool shouldPresentInline(const std::string& promptClient, const std::optional<Uuid>& promptConversationId,
                         const std::optional<Uuid>& displayedConversationId) {
    if (promptClient != MCPSession::kApplicationAgentClient) return false;
    if (!promptConversationId) return displayedConversationId.has_value();
    // With no conversation on show this is false, and the comparison is not reached.
    return displayedConversationId && *displayedConversationId == *promptConversationId;
}

std::string messageCountText(int count) {
    return std::to_string(count) + " message" + (count == 1 ? "" : "s");
}

std::string emptyConsoleText(const std::string& query) {
    if (query.empty()) return "No chats yet on this map.";
    return "No chats match “" + query + "”.";
}

}  // namespace ombrel::chat::list_derivation
