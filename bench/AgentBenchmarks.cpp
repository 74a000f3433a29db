// Benchmarks of the agent's two hot paths, each beside its floor in the same run:
//
// - reading a recorded 2 MB event stream of a streamed reply (lines split and every
//   event parsed, the turn assembled) beside splitting the same bytes into lines alone
//   (target: within 2x);
// - loading a 500-message conversation from the store (the rows read and decoded into
//   transcript items) beside one bare SELECT of the same rows through the C API
//   (target: at most 20 ms).

#include "Database/AgentConversationRepository.h"
#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrations.h"
#include "Services/Agent/AgentConversationStore.h"
#include "Services/Agent/AgentTranscriptCodec.h"
#include "Services/Agent/ClaudeSSEParser.h"
#include "Services/Agent/SSELineSplitter.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace ombrel {
namespace {

using nlohmann::json;

// Appends one server-sent event: an `event:` line taken from the JSON's own `type`, a `data:`
// line, and the blank line that ends the event. `data` must hold a string `type`. dump() without
// an indent writes a single line with newlines in strings escaped, so the payload can't break the
// framing.
void agentEvent(std::string& out, const json& data) {
    out += "event: ";
    out += data["type"].get<std::string>();
    out += "\ndata: ";
    out += data.dump();
    out += "\n\n";
}

/// A delta line in the provider's order of members.
void agentDeltaEvent(std::string& out, int index, const char* deltaType, const char* member, const std::string& piece) {
    // Written by hand because nlohmann's default object sorts its keys, which would put `delta`
    // and `index` before `type`. `deltaType` and `member` go in unescaped, so they must be plain
    // words.
    out += "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":";
    out += std::to_string(index);
    out += ",\"delta\":{\"type\":\"";
    out += deltaType;
    out += "\",\"";
    out += member;
    out += "\":";
    // Dumping the piece as a JSON string adds its quotes and escapes. A raw newline in the text
    // would otherwise end the data line early.
    out += json(piece).dump();
    out += "}}\n\n";
}

/// A reply as the provider streams it: a long text in small deltas, then tool calls
/// whose inputs arrive in fragments, until the body is `bytes` long.
const std::string& recordedStream(std::size_t bytes = 2 * 1024 * 1024) {
    // Built on the first call and kept, so `bytes` counts only then; a later call with another
    // size gets the first stream. Both stream benchmarks take the default and so read identical
    // bytes.
    static const std::string stream = [bytes] {
        std::string out;
        agentEvent(out, {{"type", "message_start"}, {"message", {{"id", "msg_b"}, {"role", "assistant"}}}});
        agentEvent(out, {{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}});
        int index = 0;
        int piece = 0;
        // The size is checked only before each round, so the body ends a little past `bytes`, and
        // the two closing events come on top.
        while (out.size() < bytes) {
            // True at pieces 399, 799 and so on. At 399 the index goes from 0 to 1 for the tool
            // call, then to 2 for the text that follows, so text blocks have even indexes and tool
            // calls odd ones.
            if (piece % 400 == 399) {
                ++index;
                agentEvent(out, {{"type", "content_block_start"},
                                 {"index", index},
                                 {"content_block", {{"type", "tool_use"}, {"id", "toolu_" + std::to_string(index)},
                                                    {"name", "add_page_to_topic"}}}});
                // The cuts fall inside string values, so no fragment is valid JSON alone. The
                // first two join to a `branchId` of `5F0E2C1A-0000`; only all three together make
                // the whole input.
                for (const char* part : {"{\"branchId\": \"5F0E", "2C1A-0000\", \"url\": \"https://", "example.com/a\"}"})
                    agentDeltaEvent(out, index, "input_json_delta", "partial_json", part);
                agentEvent(out, {{"type", "content_block_stop"}, {"index", index}});
                ++index;
                agentEvent(out, {{"type", "content_block_start"}, {"index", index}, {"content_block", {{"type", "text"}}}});
            }
            // Every 50th piece, the first included, carries a newline and quotes, so the parser
            // has escapes to undo and not just plain text to copy.
            agentDeltaEvent(out, index, "text_delta", "text", piece % 50 == 0 ? "a line\n\"quoted\" " : "a few words of the reply, ");
            ++piece;
        }
        agentEvent(out, {{"type", "message_delta"}, {"delta", {{"stop_reason", "tool_use"}}}});
        agentEvent(out, {{"type", "message_stop"}});
        return out;
    }();
    return stream;
}

/// The pieces the network hands over (about what a socket read brings).
template <typename F>
void agentFeedInPieces(const std::string& stream, F&& feed) {
    constexpr std::size_t kPiece = 16 * 1024;
    // Cuts fall at any byte, mostly within a line, so the splitter must join lines across calls.
    // substr shortens the last piece. The default stream is longer than 128 × 16 KiB, so it takes
    // at least 129 calls.
    for (std::size_t at = 0; at < stream.size(); at += kPiece) feed(std::string_view(stream).substr(at, kPiece));
}

/// Counts what the parser hands out, as the backend's callbacks would take it.
class AgentCountingSink final : public ClaudeSSEParser::Sink {
public:
    // A mixed tally: the bytes of text and tool input, plus one for each event() call. It is there
    // to make the work observable, not to be read as a size.
    std::size_t bytes = 0;
    void textDelta(std::string_view text) override { bytes += text.size(); }
    void toolInputDelta(const std::string&, std::string_view fragment) override { bytes += fragment.size(); }
    void event(ClaudeSSEParser::StreamEvent) override { ++bytes; }
};

void BM_AgentStreamParse_2MB(benchmark::State& state) {
    const auto& stream = recordedStream();
    for (auto _ : state) {
        // All three are new in each iteration, so no partial line, turn or tally from one pass
        // reaches the next.
        SSELineSplitter splitter;
        ClaudeSSEParser parser;
        AgentCountingSink sink;
        agentFeedInPieces(stream, [&](std::string_view piece) {
            splitter.feed(piece, [&](std::string_view line) { parser.consume(line, sink); });
        });
        const std::size_t events = sink.bytes;
        // Taken after the last piece but inside the timed loop, so the cost of assembling the turn
        // is counted.
        const auto turn = parser.finalTurn();
        benchmark::DoNotOptimize(turn.text.size() + events);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_AgentStreamParse_2MB)->Unit(benchmark::kMillisecond);

void BM_AgentStreamLineSplit_Floor(benchmark::State& state) {
    const auto& stream = recordedStream();
    for (auto _ : state) {
        SSELineSplitter splitter;
        std::size_t lines = 0;
        agentFeedInPieces(stream, [&](std::string_view piece) {
            // Adds the low bit of the length, so `lines` ends as the number of odd-length lines:
            // lengths 5, 0 and 7 give 2. It is just a cheap use of each line that the compiler
            // can't drop.
            splitter.feed(piece, [&](std::string_view line) { lines += line.size() & 1; });
        });
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_AgentStreamLineSplit_Floor)->Unit(benchmark::kMillisecond);

/// A database in a temporary folder holding one conversation of 500 messages: user
/// texts, assistant turns with a tool call each, and their results.
struct AgentConversationFixture {
    // The process id keeps the folders of two simultaneous runs apart.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ombrel-agent-bench-" + std::to_string(::getpid()));
    std::unique_ptr<db::DatabaseManager> database;
    Uuid conversation;

    AgentConversationFixture() {
        std::filesystem::create_directories(folder);
        database = std::make_unique<db::DatabaseManager>(folder / "ombrel.db");
        database->open();
        db::DatabaseMigrations::run(*database);
        db::AgentConversationRepository repository(*database);
        conversation = repository.create(1, "Bench").id;
        // One transaction around all the appends, so the rows don't each pay for a commit of their
        // own.
        database->transaction([&] {
            for (int i = 0; i < 500; ++i) {
                AgentTranscriptItem item;
                // The kinds rotate by i % 3, giving 167 user texts, 167 turns and 166 results.
                // Message 499 is a turn, so the last tool call has no result.
                if (i % 3 == 0) {
                    item = AgentUserText{"Please file the pages about item " + std::to_string(i) + " under its topic."};
                } else if (i % 3 == 1) {
                    AgentTurn turn;
                    turn.text = "I'll add that page now; it fits the topic on item " + std::to_string(i) + ".";
                    turn.stopReason = AgentStopReason::toolUse();
                    turn.toolCalls = {{"toolu_" + std::to_string(i), "add_page_to_topic",
                                       {{"branchId", Uuid::random().toString()}, {"url", "https://example.com/" + std::to_string(i)}}}};
                    item = turn;
                } else {
                    // The result names the call of the message just before it: message 5 answers
                    // `toolu_4`.
                    item = AgentToolResults{{{"toolu_" + std::to_string(i - 1),
                                              "{\"ok\":true,\"pageId\":\"" + Uuid::random().toString() + "\"}", false}}};
                }
                const auto row = AgentTranscriptCodec::encode(item);
                repository.append({row.role, row.content, row.toolName}, conversation);
            }
        });
    }
    ~AgentConversationFixture() {
        database->close();
        // The database is closed before its folder goes. The error_code overload keeps a failed
        // removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

AgentConversationFixture& agentConversation() {
    // Created on first use and shared by both conversation benchmarks, which fetch it before their
    // loops so that filling the database isn't timed.
    static AgentConversationFixture fixture;
    return fixture;
}

void BM_AgentConversationLoad_500Messages(benchmark::State& state) {
    auto& fixture = agentConversation();
    for (auto _ : state) {
        const auto transcript =
            AgentConversationStore::decodeRows(db::AgentConversationRepository(*fixture.database).messages(fixture.conversation));
        // Each stored row must decode to one item. Without this check a load that lost messages
        // would just look fast.
        if (transcript.size() != 500) state.SkipWithError("not every message loaded");
        benchmark::DoNotOptimize(transcript.data());
    }
}
BENCHMARK(BM_AgentConversationLoad_500Messages)->Unit(benchmark::kMillisecond);

void BM_AgentConversationBareSelect_Floor(benchmark::State& state) {
    auto& fixture = agentConversation();
    sqlite3* connection = nullptr;
    // A second connection to the same file, apart from the fixture's own, which stays open.
    sqlite3_open_v2((fixture.folder / "ombrel.db").c_str(), &connection, SQLITE_OPEN_READONLY, nullptr);
    const std::string id = fixture.conversation.toString();
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(connection,
                           "SELECT role, content, tool_name FROM agent_messages WHERE conversation_id = ? ORDER BY seq ASC",
                           -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        // Only the size of `content` is asked for: result columns count from 0, so 1 is the second
        // one, while the bound parameter above counts from 1.
        std::size_t bytes = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, 1));
        // Each iteration prepares and finalizes its own statement, so both are part of the floor.
        // sqlite3_close would refuse to close with a statement still open.
        sqlite3_finalize(statement);
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_close(connection);
}
BENCHMARK(BM_AgentConversationBareSelect_Floor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ombrel
