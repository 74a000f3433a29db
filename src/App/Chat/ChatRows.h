#pragma once

// What the chat draws of a conversation: its rows (the user's messages, the assistant's
// text, blocks of tool activity, errors and the turn-cap notice), the entries of a tool
// block, the progress of an Organise run, and the pure rules that make and read them:
// the typing pace of a streamed reply, the summary of a tool's input and the drafting
// progress of a tool whose input streams (the rows rebuilt from a stored transcript are
// in ChatTranscriptRows.h). Plain values and free functions, bound to no thread.

#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ombrel::chat {

/// One step of a tool block: a call, a tool the provider ran, or a call whose input is
/// still streaming (`draftBytes` present).
struct ToolActivity {
    Uuid id = Uuid::random();
    std::string tool;
    std::optional<std::string> detail;
    bool isError = false;
    /// Absent while the call has no result; empty for a provider's tool.
    std::optional<std::string> resultPreview;
    std::optional<int> draftBytes;
    bool operator==(const ToolActivity&) const = default;

    bool isPending() const { return !resultPreview && !draftBytes; }
    bool isDrafting() const { return draftBytes.has_value(); }
};

struct UserRow {
    std::string text;
    bool operator==(const UserRow&) const = default;
};
struct AssistantRow {
    std::string text;
    bool streaming = false;
    /// The reply was cut short by the user (Esc, Stop, or a message sent meanwhile).
    bool stopped = false;
    bool operator==(const AssistantRow&) const = default;
};
struct ActivityGroup {
    std::vector<ToolActivity> entries;
    bool operator==(const ActivityGroup&) const = default;
};
struct ErrorRow {
    std::string message;
    /// The request that failed, as sent (without the context line), while it may be asked
    /// for again from this row.
    std::optional<std::string> retryText;
    bool operator==(const ErrorRow&) const = default;
};
struct TurnCapRow {
    bool operator==(const TurnCapRow&) const = default;
};

using ChatRowPayload = std::variant<UserRow, AssistantRow, ActivityGroup, ErrorRow, TurnCapRow>;

/// One row of a conversation. `version` rises at every change of the payload, so a
/// view redraws only the rows that changed.
struct ChatRow {
    Uuid id = Uuid::random();
    ChatRowPayload payload;
    int version = 0;
};

/// Where an Organise run stands while the agent reads the map and drafts its proposal.
struct OrganiseRunProgress {
    enum class Stage { reading, drafting };
    Stage stage = Stage::reading;
    int editCount = 0;
    /// The latest line the agent wrote, at most `kMaxLatestLine` characters.
    std::string latestLine;
    bool operator==(const OrganiseRunProgress&) const = default;
    static constexpr std::size_t kMaxLatestLine = 90;
};

namespace rows {

/// Shown when the model's reply was cut at its length limit.
inline constexpr const char* kLengthLimitMessage =
    "Ombrel's reply hit the length limit before it finished. Ask again — or narrow the scope (e.g. one topic at a "
    "time).";
/// Shown for a message when no usable agent backend is set up.
inline constexpr const char* kNoBackendMessage =
    "Ombrel chat requires the Claude backend with an API key (Settings → AI).";
/// How many characters of a result a tool entry keeps.
inline constexpr std::size_t kResultPreviewLength = 200;
/// The tool whose streamed input is the Organise proposal.
inline constexpr const char* kProposeTool = "propose_reorganization";

/// How many characters of a backlog of `n` the next reveal tick shows at the typing pace:
/// min(max(ceil(0.28 n), 1), 8).
std::size_t revealCount(std::size_t n);
/// The reveal shows a backlog's 1/`kCatchUpTicks` share a tick once that outpaces typing.
inline constexpr std::size_t kCatchUpTicks = 12;
/// How many bytes of `backlog` the next reveal tick shows: the typing pace of
/// `revealCount` while the backlog is short; past it, a 1/`kCatchUpTicks` share of it, so
/// the reveal keeps up with a reply streaming faster than the typing pace (it trails by
/// about `kCatchUpTicks` ticks of the stream) instead of piling it up to dump at its end.
/// Cut between characters.
std::size_t revealBytes(std::string_view backlog);

/// The input in one line ("key: value, …", keys sorted, long values cut); none when empty.
std::optional<std::string> summarize(const nlohmann::json& input);

/// What a step of a tool block does, in the chat's words: a page tool's phrase ("Click on
/// the page"), else the sentence a permission prompt says of the tool.
std::string toolPhrase(const std::string& tool);

/// The first characters of a tool's answer an entry keeps.
std::string resultPreview(const std::string& content);

/// Non-overlapping occurrences of `needle`, left to right; 0 for an empty needle.
std::size_t countOccurrences(const std::string& needle, const std::string& text);

/// What the user typed, without the context line the chat puts before each message.
std::string typedText(const std::string& storedUserText);

/// What the user's bubble shows of a message as sent: the typed text, without the
/// context line and without the markers that fence page-derived text in it (an
/// "Organize This Topic" request names its topic between them).
std::string shownText(const std::string& sentText);

/// The context line put before each message: the map on show and the page on show, its
/// title (else its address) as untrusted page text between the markers. "no page open"
/// when neither is known.
std::string contextLine(const std::optional<std::string>& mapName, const std::optional<std::string>& pageTitle,
                        const std::optional<Url>& pageUrl);

/// The last non-empty line of `text`, cut to the Organise progress's length (only the
/// text's last 64 KB are looked at).
std::string latestLine(std::string_view text);

}  // namespace rows

/// The stage line of an Organise run's progress card ("Reading your map…", …).
std::string organiseStageLine(const OrganiseRunProgress& progress);

/// The drafting progress of a tool whose input streams: its label and when it changes.
namespace tool_progress {

/// "Writing page…", "Drafting the plan…", else `fallback` and "…".
std::string draftingLabel(const std::string& tool, const std::string& fallback);
/// "N KB" (N = bytes / 1024 above 1023 bytes, else 1).
std::string sizeLabel(int bytes);
/// The bar's value: bytes / (bytes + 12288), negative counts as 0.
double fraction(int bytes);
/// Whether an entry drawn at `from` bytes looks different at `to` bytes.
bool shouldRefresh(int from, int to);

}  // namespace tool_progress

}  // namespace ombrel::chat
