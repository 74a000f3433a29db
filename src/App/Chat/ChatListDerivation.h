#pragma once

// How the chat's lists are made from the stored conversations and the live sessions:
// the rows of the conversation menu (the first ten, "View All"), the rows of the
// all-chats console and its search, the panel's unread total, and whether a permission
// prompt is drawn inside the conversation on show. Pure functions.

#include "Platform/Uuid.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ombrel::chat::list_derivation {

struct SessionState {
    bool isRunning = false;
    bool needsAttention = false;
    int unreadCount = 0;
    bool operator==(const SessionState&) const = default;
};

struct Summary {
    Uuid id;
    std::string title;
    bool operator==(const Summary&) const = default;
};

/// What a row shows beside its title, at most one.
enum class Indicator { needsAttention, running, unread };

struct Row {
    Uuid id;
    std::string title;
    std::optional<Indicator> indicator;
    bool operator==(const Row&) const = default;
};

struct MenuRows {
    std::vector<Row> rows;
    bool showViewAll = false;
};

/// The menu lists at most this many conversations.
inline constexpr std::size_t kMenuRowLimit = 10;

using States = std::map<Uuid, SessionState>;

std::optional<Indicator> indicator(const Uuid& id, const States& states);
MenuRows menuRows(const std::vector<Summary>& summaries, const States& states);
/// The conversations whose title holds the query (any letter case, blanks and tabs
/// trimmed) or whose transcript matched; all of them for a blank query.
std::vector<Row> consoleRows(const std::vector<Summary>& summaries, const States& states, const std::string& query,
                             const std::set<Uuid>& transcriptMatches);
int aggregateUnread(const States& states);
/// Only the in-app agent's prompts show in a conversation: one without a conversation
/// in any, else only in its own.
bool shouldPresentInline(const std::string& promptClient, const std::optional<Uuid>& promptConversationId,
                         const std::optional<Uuid>& displayedConversationId);
/// "1 message", "0 messages", "2 messages".
std::string messageCountText(int count);
/// The console's line when it lists nothing: "No chats yet on this map." for no query,
/// else the query exactly as typed in "No chats match “…”.".
std::string emptyConsoleText(const std::string& query);

/// The query as the console matches it: blanks and tabs trimmed at both ends.
std::string trimmedQuery(const std::string& query);

}  // namespace ombrel::chat::list_derivation
