#pragma once

// The streamed reply of the Messages API, read one line of server-sent events at a
// time: text and tool-input fragments come out as events while the content blocks
// are assembled, and the finished turn is read at the end. One parser per response,
// used by one thread.

#include "Services/Agent/AgentTypes.h"
#include "Services/Agent/StreamDeltaScanner.h"

#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ombrel {

class ClaudeSSEParser {
public:
    struct TextDelta {
        std::string text;
        bool operator==(const TextDelta&) const = default;
    };
    struct ToolCallStarted {
        std::string name;
        bool operator==(const ToolCallStarted&) const = default;
    };
    struct ToolInputDelta {
        std::string name;
        std::string fragment;
        bool operator==(const ToolInputDelta&) const = default;
    };
    struct ServerToolUse {
        AgentServerToolUse use;
        bool operator==(const ServerToolUse&) const = default;
    };
    struct Completed {
        bool operator==(const Completed&) const = default;
    };
    using StreamEvent = std::variant<TextDelta, ToolCallStarted, ToolInputDelta, ServerToolUse, Completed>;

    /// Where the events of a line go: the pieces as views (valid during the call), the
    /// rest as events.
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void textDelta(std::string_view text) = 0;
        virtual void toolInputDelta(const std::string& name, std::string_view fragment) = 0;
        virtual void event(StreamEvent event) = 0;
    };

    /// One line of the body, without its terminator. Most lines yield nothing, none more
    /// than one event. Throws `AgentBackendError` for a tool-use block without id or
    /// name and for the stream's error event; the state is then as before the line.
    std::vector<StreamEvent> consume(std::string_view line);
    /// The same, the event handed to `sink`.
    void consume(std::string_view line, Sink& sink);

    /// The turn assembled from the lines so far. Throws `invalidResponse` when the
    /// message never stopped, or when a tool call's input is not a JSON object; a turn
    /// the output limit cut ("max_tokens") leaves out the call whose input it cut.
    AgentTurn finalTurn() const;

    bool completed() const { return completed_; }

    /// The fragments of a tool input read as one JSON object; empty fragments give {}.
    /// Anything else: none when `strict`, {} when not.
    static std::optional<json> parseFragments(const std::string& fragments, bool strict);

private:
    struct PartialBlock {
        enum class Kind { toolUse, serverToolUse, opaque, text };
        Kind kind = Kind::text;
        std::string id;
        std::string name;
        json opaque;
        std::string text;
        std::string jsonFragments;
        std::vector<json> citations;
    };

    void blockStart(const json& event, Sink& sink);
    void blockDelta(const json& event, Sink& sink);
    void blockStop(const json& event, Sink& sink);
    /// A piece of text (or of a tool's input) for the block at `index`.
    void appendPiece(long long index, bool text, std::string_view piece, Sink& sink);

    StreamDeltaScanner scanner_;
    long long lastPieceIndex_ = 0;
    PartialBlock* lastPieceBlock_ = nullptr;

    std::map<long long, PartialBlock> blocks_;
    AgentStopReason stopReason_ = AgentStopReason::otherReason("missing stop_reason");
    bool completed_ = false;
};

}  // namespace ombrel
