/*
 * Rebuilds the chat's rows from a stored transcript in one pass, in stored order. Tool calls join
 * the group in the last row or open a new one, so calls from turns with no text between them share
 * a block, and the results that follow fill that block's entries.
 */
#include "App/Chat/ChatTranscriptRows.h"

#include <variant>

namespace ombrel::chat::rows {

std::vector<ChatRow> fromTranscript(const AgentTranscript& transcript) {
    std::vector<ChatRow> out;
    auto lastGroup = [&]() -> ActivityGroup* {
        if (out.empty()) return nullptr;
        return std::get_if<ActivityGroup>(&out.back().payload);
    };
    // Points into the transcript, so no request text is copied until an error row needs it.
    const std::string* lastRequest = nullptr;
    for (const auto& item : transcript) {
        if (const auto* user = std::get_if<AgentUserText>(&item)) {
            lastRequest = &user->text;
            out.push_back(ChatRow{Uuid::random(), UserRow{shownText(user->text)}, 0});
        } else if (const auto* turn = std::get_if<AgentTurn>(&item)) {
            const bool cut = turn->stopReason == AgentStopReason::interrupted();
            if (!turn->text.empty())
                out.push_back(ChatRow{Uuid::random(), AssistantRow{turn->text, false, cut}, 0});
            for (const auto& call : turn->toolCalls) {
                ToolActivity entry;
                entry.tool = call.name;
                entry.detail = summarize(call.input);
                if (auto* group = lastGroup())
                    group->entries.push_back(std::move(entry));
                else
                    out.push_back(ChatRow{Uuid::random(), ActivityGroup{{std::move(entry)}}, 0});
            }
        } else if (const auto* notice = std::get_if<AgentRunNotice>(&item)) {
            if (notice->kind != AgentRunNotice::Kind::failed) continue;
            ErrorRow error{notice->message, std::nullopt};
            // Only a failure that is the last stored item offers its request again; an earlier one
            // shows just its message.
            if (&item == &transcript.back() && lastRequest) error.retryText = typedText(*lastRequest);
            out.push_back(ChatRow{Uuid::random(), std::move(error), 0});
        } else if (const auto* results = std::get_if<AgentToolResults>(&item)) {
            auto* group = lastGroup();
            if (!group) continue;
            std::size_t next = 0;
            for (auto& entry : group->entries) {
                if (next >= results->results.size()) break;
                // Results are matched by position among unanswered entries: if A has a preview and
                // B and C do not, two results go to B and C. Surplus results are ignored, and
                // entries without one stay unanswered.
                if (entry.resultPreview) continue;
                entry.isError = results->results[next].isError;
                entry.resultPreview = resultPreview(results->results[next].content);
                ++next;
            }
        }
    }
    return out;
}

}  // namespace ombrel::chat::rows
