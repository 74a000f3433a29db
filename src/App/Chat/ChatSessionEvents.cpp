// The events of a run as rows: the streamed reply revealed a few characters a tick,
// tool blocks whose entries fill in as the tools answer, the progress of a tool whose
// input streams, the Organise progress and the notices that end a run.

#include "App/Chat/ChatSession.h"

#include "App/Chat/ChatSessionEnvironment.h"
#include "Platform/UnicodeText.h"
#include "Services/Agent/AgentFailureText.h"

namespace ombrel::chat {

// Retries, reply pieces and tool input return early and notify only when something visible
// changed; the other events fall through to the notify at the end.
void ChatSession::handle(const RunEvent& run) {
    const auto& event = run.event;
    if (const auto* retrying = std::get_if<AgentLoop::Retrying>(&event)) {
        providerWait_ = agent_failure_text::retrying(retrying->retry);
        isAwaitingModel_ = true;
        notify();
        return;
    }
    // A piece of a streamed reply or of a tool's input changes nothing on screen by
    // itself (the reveal ticks show the text): only a change that shows is announced.
    bool announce = providerWait_.has_value();
    // Any event but a retry ends the wait. announce was read first, so the notice's removal is
    // announced even by a piece that would otherwise pass silently.
    providerWait_.reset();
    if (std::holds_alternative<AgentLoop::TurnStarted>(event)) {
        isAwaitingModel_ = true;
        announce = true;
    } else if (const auto* delta = std::get_if<AgentLoop::AssistantDelta>(&event)) {
        announce = announce || isAwaitingModel_;
        isAwaitingModel_ = false;
        pendingDelta_ += delta->text;
        // One chain of ticks runs at a time; a second would double the typing pace. The text is
        // added before this, since without a scheduler the call below flushes it at once.
        if (!revealTicking_) {
            revealTicking_ = true;
            scheduleRevealTick();
        }
        if (announce) notify();
        return;
    } else if (const auto* text = std::get_if<AgentLoop::AssistantText>(&event)) {
        isAwaitingModel_ = false;
        // Empties the waiting text before the full reply replaces the row. Left in place, it would
        // be revealed by the next tick as a second, streaming row.
        flushDelta();
        if (const auto index = streamingRowIndex())
            changeRow(*index, AssistantRow{text->text, false});
        else if (!text->text.empty())
            appendRow(AssistantRow{text->text, false});
        if (!text->text.empty()) noteAssistantOutput();
    } else if (const auto* started = std::get_if<AgentLoop::ToolCallStarted>(&event)) {
        isAwaitingModel_ = false;
        // Text that came before the call is shown and its row closed first, so later text opens a
        // new row below the tool block.
        flushDelta();
        finalizeStreamingRow();
        const auto name = draftingToolName_;
        draftingToolName_.reset();
        draftingBytes_ = 0;
        auto* group = lastGroup();
        bool replaced = false;
        if (group) {
            // A draft already on show for this tool becomes the call's own entry instead of
            // gaining a twin. Just the first match is taken, leaving further drafts for their own
            // calls.
            for (auto& entry : group->entries) {
                if (!entry.isDrafting() || entry.tool != started->call.name) continue;
                entry.detail = rows::summarize(started->call.input);
                entry.draftBytes.reset();
                ++rows_.back().version;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            ToolActivity entry;
            entry.tool = started->call.name;
            entry.detail = rows::summarize(started->call.input);
            appendToActivity(std::move(entry));
        }
    } else if (const auto* finished = std::get_if<AgentLoop::ToolCallFinished>(&event)) {
        // Results carry no match by name here: each goes to the first pending entry of the newest
        // group. With A and B pending, the first result fills A and the second B, so results must
        // come in call order. Older groups are not searched.
        for (auto row = rows_.rbegin(); row != rows_.rend(); ++row) {
            auto* group = std::get_if<ActivityGroup>(&row->payload);
            if (!group) continue;
            for (auto& entry : group->entries) {
                if (!entry.isPending()) continue;
                entry.isError = finished->result.isError;
                entry.resultPreview = rows::resultPreview(finished->result.content);
                ++row->version;
                break;
            }
            break;
        }
    } else if (const auto* input = std::get_if<AgentLoop::ToolInputDelta>(&event)) {
        if (organiseProgress_ && input->name == rows::kProposeTool) {
            const auto before = *organiseProgress_;
            // Only the new text (and the end of the old, where a mark may be cut) is read.
            constexpr std::string_view kOpMark = "\"op\"";
            // Steps back three characters, one less than the mark, so a mark split between
            // fragments is found and one already counted is not counted again. If the buffer holds
            // [{"o and p":"add" arrives, reading starts at index 1, sees {"op":"add" and counts
            // one edit.
            const auto from = organiseDraftBuffer_.size() < kOpMark.size() - 1
                                  ? 0
                                  : organiseDraftBuffer_.size() - (kOpMark.size() - 1);
            organiseDraftBuffer_ += input->fragment;
            organiseProgress_->stage = OrganiseRunProgress::Stage::drafting;
            organiseProgress_->editCount += static_cast<int>(
                rows::countOccurrences(std::string(kOpMark), organiseDraftBuffer_.substr(from)));
            // Comparing the whole progress keeps a fragment silent when it neither changes the
            // stage nor completes a mark.
            announce = announce || *organiseProgress_ != before;
        } else {
            // The call stands first so that it runs even when announce is already true;
            // short-circuiting would leave the fragment's bytes uncounted.
            announce = noteToolInputFragment(input->name, input->fragment) || announce;
        }
        if (announce) notify();
        return;
    } else if (const auto* server = std::get_if<AgentLoop::ServerToolUse>(&event)) {
        isAwaitingModel_ = true;
        if (server->use.name != "code_execution") {
            flushDelta();
            ToolActivity entry;
            entry.tool = server->use.name;
            if (!server->use.detail.empty()) entry.detail = server->use.detail;
            // The preview is present though empty, unlike in entries made for tool calls, which
            // wait for a result to fill it.
            entry.resultPreview = std::string();
            appendToActivity(std::move(entry));
        }
    } else if (const auto* end = std::get_if<AgentLoop::Finished>(&event)) {
        flushDelta();
        // A reply cut short stays as far as it came, marked stopped (as it is stored).
        if (end->stopReason == AgentStopReason::interrupted())
            if (const auto index = streamingRowIndex()) std::get<AssistantRow>(rows_[*index].payload).stopped = true;
        // Comes after the stopped mark because streamingRowIndex finds only rows still streaming.
        // The version step here covers both changes.
        finalizeStreamingRow();
        removeDanglingDraftEntries();
        if (end->stopReason.kind == AgentStopReason::Kind::maxTokens) {
            appendRow(ErrorRow{rows::kLengthLimitMessage});
            noteAssistantOutput();
        } else if (end->stopReason == AgentStopReason::maxTurns()) {
            appendRow(TurnCapRow{});
        }
        if (pendingSteers_.empty()) clearOrganiseProgress();
    }
    notify();
}

void ChatSession::flushDelta() {
    if (pendingDelta_.empty()) return;
    auto text = std::move(pendingDelta_);
    // A moved-from string has no specified content, so it is cleared explicitly before new pieces
    // are added.
    pendingDelta_.clear();
    appendToStreamingRow(text);
}

void ChatSession::appendToStreamingRow(const std::string& text) {
    noteRevealActivity();
    if (const auto index = streamingRowIndex()) {
        auto& row = std::get<AssistantRow>(rows_[*index].payload);
        row.text += text;
        ++rows_[*index].version;
    } else {
        appendRow(AssistantRow{text, true});
    }
    // The line is taken from the row's whole text, since one revealed piece may start or end in
    // the middle of a line. The index is looked up again because the row may have just been added.
    if (organiseProgress_) {
        if (const auto index = streamingRowIndex())
            organiseProgress_->latestLine = rows::latestLine(std::get<AssistantRow>(rows_[*index].payload).text);
    }
}

std::optional<std::size_t> ChatSession::streamingRowIndex() const {
    // Counts down without going below zero: three rows are visited as 2, 1, 0, and an empty list
    // ends the loop at once.
    for (std::size_t i = rows_.size(); i-- > 0;) {
        const auto* assistant = std::get_if<AssistantRow>(&rows_[i].payload);
        if (assistant && assistant->streaming) return i;
    }
    return std::nullopt;
}

void ChatSession::finalizeStreamingRow() {
    if (const auto index = streamingRowIndex()) {
        std::get<AssistantRow>(rows_[*index].payload).streaming = false;
        ++rows_[*index].version;
    }
}

void ChatSession::scheduleRevealTick() {
    auto* scheduler = platform::Scheduler::mainIfAny();
    // With no scheduler there is no pacing: the text appears at once, and the cleared flag lets
    // the next piece come through here again.
    if (!scheduler) {
        revealTicking_ = false;
        flushDelta();
        return;
    }
    revealTimer_ = scheduler->postDelayed(kRevealTickSeconds, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->tickReveal();
    });
}

void ChatSession::tickReveal() {
    // The timer has fired, so its id is dropped before the destructor could try to cancel it.
    revealTimer_.reset();
    // The chain ends here, one tick after the text runs out or after a flush took it; the next
    // piece starts a new one.
    if (pendingDelta_.empty()) {
        revealTicking_ = false;
        return;
    }
    // revealBytes has to give at least one byte for non-empty text, or the chain would tick
    // without end.
    const auto take = rows::revealBytes(pendingDelta_);
    const auto piece = pendingDelta_.substr(0, take);
    pendingDelta_.erase(0, take);
    appendToStreamingRow(piece);
    scheduleRevealTick();
    notify();
}

void ChatSession::noteRevealActivity() {
    isActivelyRevealing_ = true;
    auto* scheduler = platform::Scheduler::mainIfAny();
    if (!scheduler) return;
    // Each piece pushes the quiet moment back, so with ticks 0.016 seconds apart the 0.3 second
    // timer fires only once the reveal has paused.
    if (quietTimer_) scheduler->cancel(*quietTimer_);
    quietTimer_ = scheduler->postDelayed(kRevealQuietSeconds, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->quietTimer_.reset();
        self->isActivelyRevealing_ = false;
        self->notify();
    });
}

bool ChatSession::noteToolInputFragment(const std::string& name, const std::string& fragment) {
    if (draftingToolName_ != name) {
        draftingToolName_ = name;
        draftingBytes_ = 0;
    }
    const int previous = draftingBytes_;
    draftingBytes_ += static_cast<int>(fragment.size());
    // Small inputs never show a draft. With fragments of 1000 bytes, the totals 1000 and 2000
    // return false; 3000 is the first past 2048, with previous at 2000, so the entry appears then.
    // After that, shouldRefresh decides which totals are worth a redraw.
    if (draftingBytes_ < kDraftShownBytes) return false;
    if (previous < kDraftShownBytes) {
        flushDelta();
        finalizeStreamingRow();
    } else if (!tool_progress::shouldRefresh(previous, draftingBytes_)) {
        return false;
    }
    if (auto* group = lastGroup()) {
        for (auto& entry : group->entries) {
            if (!entry.isDrafting() || entry.tool != name) continue;
            entry.draftBytes = draftingBytes_;
            ++rows_.back().version;
            return true;
        }
    }
    ToolActivity entry;
    entry.tool = name;
    entry.draftBytes = draftingBytes_;
    appendToActivity(std::move(entry));
    return true;
}

// Clears drafts whose call never started, as when a run ends in the middle of a tool's input.
// Groups left empty are erased too, which shifts row indices and invalidates pointers into rows_.
void ChatSession::removeDanglingDraftEntries() {
    draftingToolName_.reset();
    draftingBytes_ = 0;
    for (auto& row : rows_) {
        auto* group = std::get_if<ActivityGroup>(&row.payload);
        if (!group) continue;
        const auto before = group->entries.size();
        std::erase_if(group->entries, [](const ToolActivity& entry) { return entry.isDrafting(); });
        if (group->entries.size() != before) ++row.version;
    }
    std::erase_if(rows_, [](const ChatRow& row) {
        const auto* group = std::get_if<ActivityGroup>(&row.payload);
        return group && group->entries.empty();
    });
}

// Tool entries share one block until another kind of row follows it; the next entry then opens a
// new block.
void ChatSession::appendToActivity(ToolActivity entry) {
    if (auto* group = lastGroup()) {
        group->entries.push_back(std::move(entry));
        ++rows_.back().version;
        return;
    }
    appendRow(ActivityGroup{{std::move(entry)}});
}

// Looks at the last row alone, which is why callers raise rows_.back().version after editing the
// group. The pointer holds only until a row is added or removed.
ActivityGroup* ChatSession::lastGroup() {
    if (rows_.empty()) return nullptr;
    return std::get_if<ActivityGroup>(&rows_.back().payload);
}

// The row keeps its id and only its version moves, so it remains the same row with new content.
void ChatSession::changeRow(std::size_t index, ChatRowPayload payload) {
    rows_[index].payload = std::move(payload);
    ++rows_[index].version;
}

void ChatSession::appendRow(ChatRowPayload payload) { rows_.push_back(ChatRow{Uuid::random(), std::move(payload), 0}); }

}  // namespace ombrel::chat
