/*
 * Feeds literal bytes and text straight into the HTTP parser, the response builder, the JSON-RPC
 * decoder and writers, the timing line and the loopback screen, and compares what comes back with
 * literals, so no socket or running server is needed. The table tests loop over named cases and
 * put the case's name in a failure through SCOPED_TRACE. The tests share nothing but a constant
 * request head and can run in any order. Where the exact bytes are the contract, strings are
 * compared; where member order is not, the JSON is parsed first.
 */
#include "MCP/MCPMessages.h"
#include "MCP/MCPProtocolHandlers.h"
#include "MCP/MCPTimings.h"
#include "MCP/Server/HTTPBuilder.h"
#include "MCP/Server/HTTPParser.h"
#include "MCP/Server/MCPRequestScreen.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace ombrel;

namespace {

// Stops before the blank line that ends a head, so a case can append more headers and has to add
// the closing "\r\n\r\n" itself, or leave it out to stay incomplete.
const std::string kHead = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:45871\r\n";

}  // namespace

// A whole request comes back paired with the bytes behind it; until then the result is empty. With
// a length of 5 and "abcdefg", the body is "abcde" and "fg" is left as the start of the next
// request.
TEST(ServerFraming, RequestsAreCutOffTheFrontOfTheBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        // When false, the body and remainder of the case are not compared.
        bool complete;
        std::string body;
        std::string remainder;
    };
    // A Content-Length of "abc", "-5" or twenty nines counts as 0, so the body is empty and
    // whatever follows the head goes to the remainder. "+3" is taken as 3. The last case shows
    // that method, path and version are not judged at this step.
    const Case cases[] = {
        {"no end of the head", kHead + "Content-Length: 2\r\n", false, "", ""},
        {"body not all there", kHead + "Content-Length: 5\r\n\r\nabc", false, "", ""},
        {"body and the start of the next", kHead + "Content-Length: 5\r\n\r\nabcdefg", true, "abcde", "fg"},
        {"length with a plus sign", kHead + "Content-Length: +3\r\n\r\nabc", true, "abc", ""},
        {"length not a number", kHead + "Content-Length: abc\r\n\r\nxy", true, "", "xy"},
        {"negative length", kHead + "Content-Length: -5\r\n\r\nxy", true, "", "xy"},
        {"length past 64 bits", kHead + "Content-Length: 99999999999999999999\r\n\r\n", true, "", ""},
        {"no length", kHead + "\r\nxy", true, "", "xy"},
        {"any method, path and version", "GET /other HTTP/1.0\r\nContent-Length: 1\r\n\r\nz", true, "z", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = HTTPParser::tryParseRequest(c.bytes);
        // The fatal form leaves the test on a mismatch, so parsed is dereferenced below just when
        // a request was both expected and found.
        ASSERT_EQ(parsed.has_value(), c.complete);
        if (!parsed) continue;
        EXPECT_EQ(parsed->first.body, c.body);
        EXPECT_EQ(parsed->second, c.remainder);
    }
    // The incomplete body completes with its missing bytes.
    const auto completed = HTTPParser::tryParseRequest(kHead + "Content-Length: 5\r\n\r\nabcde");
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->first.body, "abcde");
}

TEST(ServerFraming, HeaderLinesAreReadAsTheirNamesInLowerCase) {
    const auto parsed = HTTPParser::tryParseRequest(
        "POST /mcp HTTP/1.1\r\nAuthorization: Bearer a\r\nx-mcp-client:   Claude \t\r\nhost:127.0.0.1:45871\r\n"
        "no colon here\r\nX-Twice: one\r\nx-twice: two\r\n\r\n");
    ASSERT_TRUE(parsed);
    const auto& request = parsed->first;
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/mcp");
    EXPECT_EQ(request.header("authorization"), "Bearer a");
    EXPECT_EQ(request.header("x-mcp-client"), "Claude");
    EXPECT_EQ(request.header("host"), "127.0.0.1:45871");
    EXPECT_EQ(request.header("x-twice"), "two");
    // Six lines were sent. The one without a colon is dropped, and X-Twice and x-twice fall on one
    // entry where the later value wins, which leaves four.
    EXPECT_EQ(request.headers.size(), 4u);
}

// Unlike tryParseRequest, parse says why there is no request yet: incomplete can still be cured by
// more bytes, while unreadable and bodyTooLarge are refusals.
TEST(ServerFraming, OversizedOrUnreadableHeadsAndBodiesAreRefused) {
    using Status = HTTPParser::Outcome::Status;
    const HTTPParser::Limits limits;  // 16 KiB of head, 8 MiB of body
    struct Case {
        const char* name;
        std::string bytes;
        Status status;
    };
    // The head cap holds even before the head ends, so 17 KiB of filler without a blank line is
    // already refused. The body cap is judged by the declared length alone: 8 MiB is 8388608, so
    // 8388609 is refused before a body byte arrives, while 8388608 merely waits for its bytes.
    const Case cases[] = {
        {"a head that never ends", kHead + "X-Filler: " + std::string(17 * 1024, 'a'), Status::unreadable},
        {"a head over the cap", kHead + "X-Filler: " + std::string(17 * 1024, 'a') + "\r\n\r\n", Status::unreadable},
        {"a head just under the cap", kHead + "X-Filler: " + std::string(15 * 1024, 'a') + "\r\n\r\n", Status::complete},
        {"a head that is not UTF-8", kHead + "X-Name: \xff\xfe\r\n\r\n", Status::unreadable},
        {"a head without a line", "\r\n\r\n\r\n\r\n", Status::unreadable},
        {"a body over the cap", kHead + "Content-Length: 8388609\r\n\r\n", Status::bodyTooLarge},
        {"a body at the cap, not there yet", kHead + "Content-Length: 8388608\r\n\r\n", Status::incomplete},
        {"a head still arriving", kHead + "X-Filler: abc", Status::incomplete},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HTTPParser::parse(c.bytes, limits).status, c.status);
    }
}

TEST(ServerFraming, ResponsesHaveTheirThreeHeaderLines) {
    // Comparing the whole string also fixes the order of the lines, the CRLF endings and the blank
    // line before the body. Content-Length follows from the body: 2 for "{}", 0 for an empty one.
    EXPECT_EQ(HTTPBuilder::response(200, "{}", "application/json"),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
              "Connection: keep-alive\r\n\r\n{}");
    EXPECT_EQ(HTTPBuilder::response(204, "", "application/json"),
              "HTTP/1.1 204 No Content\r\nContent-Type: application/json\r\nContent-Length: 0\r\n"
              "Connection: keep-alive\r\n\r\n");
    EXPECT_TRUE(HTTPBuilder::response(500, "", "text/plain").starts_with("HTTP/1.1 500 Error\r\n"));
    EXPECT_TRUE(HTTPBuilder::response(401, "", "text/plain").starts_with("HTTP/1.1 401 Unauthorized\r\n"));
    // The two further arguments add header lines after Connection and turn keep-alive into close.
    EXPECT_EQ(HTTPBuilder::response(405, "", "application/json", {{"Allow", "POST, DELETE"}}, true),
              "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: application/json\r\nContent-Length: 0\r\n"
              "Connection: close\r\nAllow: POST, DELETE\r\n\r\n");
}

// An integer id and a string id stay distinct, so 7 and "7" are different ids. The version tag has
// to be present, but its value is not checked: "1.0" decodes, a missing tag does not.
TEST(ServerMessages, RequestsDecodeByTheProtocolsRules) {
    struct Case {
        const char* name;
        std::string body;
        bool readable;
        // Empty for a notification and for an unreadable body alike; the readable flag tells the
        // two apart.
        std::optional<MCPRequestID> id;
        bool hasParams;
    };
    // Params that are null count as absent, while {} counts as present. An array makes the whole
    // request unreadable, although JSON-RPC itself permits positional params.
    const Case cases[] = {
        {"integer id", R"({"jsonrpc":"2.0","id":7,"method":"ping"})", true, MCPRequestID{std::int64_t{7}}, false},
        {"string id", R"({"jsonrpc":"2.0","id":"7","method":"ping"})", true, MCPRequestID{std::string("7")}, false},
        {"null id: a notification", R"({"jsonrpc":"2.0","id":null,"method":"ping"})", true, std::nullopt, false},
        {"no id: a notification", R"({"jsonrpc":"2.0","method":"ping"})", true, std::nullopt, false},
        {"fractional id", R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", false, std::nullopt, false},
        {"boolean id", R"({"jsonrpc":"2.0","id":true,"method":"ping"})", false, std::nullopt, false},
        {"array params", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":[1]})", false, std::nullopt, false},
        {"empty params", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{}})", true, MCPRequestID{std::int64_t{1}}, true},
        {"null params", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":null})", true, MCPRequestID{std::int64_t{1}}, false},
        {"another version tag", R"({"jsonrpc":"1.0","id":1,"method":"ping"})", true, MCPRequestID{std::int64_t{1}}, false},
        {"no version tag", R"({"id":1,"method":"ping"})", false, std::nullopt, false},
        {"no method", R"({"jsonrpc":"2.0","id":1})", false, std::nullopt, false},
        {"a batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", false, std::nullopt, false},
        {"a bare value", "3", false, std::nullopt, false},
        {"malformed text", R"({"jsonrpc":)", false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = MCPRequest::decode(c.body);
        ASSERT_EQ(request.has_value(), c.readable);
        if (!request) continue;
        EXPECT_EQ(request->id, c.id);
        EXPECT_EQ(request->params.has_value(), c.hasParams);
        EXPECT_EQ(request->method, "ping");
    }
}

// A number with a zero fraction becomes an integer, inside arrays and objects too: 3.0 turns into
// 3 and the nested -4.0 into -4, while 1.5 stays a float.
TEST(ServerMessages, ParameterNumbersKeepTheirKinds) {
    const auto request = MCPRequest::decode(
        R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"a":3.0,"b":1.5,"c":true,"d":[1,2.0,{"e":-4.0}],"f":1}})");
    ASSERT_TRUE(request);
    // The reference is const, and operator[] on a const json requires the key to exist, so a key
    // read below must also be in the literal above.
    const auto& params = *request->params;
    EXPECT_TRUE(params["a"].is_number_integer());
    // The dumped text is compared because nlohmann treats 3 and 3.0 as equal, which would hide a
    // float that was not converted.
    EXPECT_EQ(params["a"].dump(), "3");
    EXPECT_TRUE(params["b"].is_number_float());
    EXPECT_EQ(params["c"].dump(), "true");
    EXPECT_EQ(params["d"].dump(), R"([1,2,{"e":-4}])");
    EXPECT_EQ(params["f"].dump(), "1");
}

TEST(ServerMessages, ResponsesCarryExactlyOneOfResultAndError) {
    // The braces {{"a", 1}} become the object {"a":1}, since nlohmann reads a list of string-keyed
    // pairs as an object. Comparing whole objects also proves that no error member stands beside
    // the result.
    const auto result = nlohmann::json::parse(MCPResponse::result(MCPRequestID{std::int64_t{7}}, {{"a", 1}}));
    EXPECT_EQ(result, nlohmann::json::parse(R"({"jsonrpc":"2.0","id":7,"result":{"a":1}})"));
    const auto error = nlohmann::json::parse(MCPResponse::error(MCPRequestID{std::string("x")}, MCPErrorCode::methodNotFound, "Unknown method: m"));
    EXPECT_EQ(error, nlohmann::json::parse(R"({"jsonrpc":"2.0","id":"x","error":{"code":-32601,"message":"Unknown method: m"}})"));
    // Text that could not be parsed yields no id to echo, so the id is written as null rather than
    // left out.
    EXPECT_EQ(nlohmann::json::parse(MCPResponse::parseError()),
              nlohmann::json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"JSON parse error"}})"));
}

// Slashes are escaped, so "x/y" is written as "x\/y"; a plain nlohmann dump() would not do that
// and would fail this comparison. Strings keep their quotes, and an absent value is written as
// "null", so the text is valid JSON in these cases.
TEST(ServerMessages, ToolResultsAreWrittenAsSortedCompactText) {
    struct Case {
        const char* name;
        std::optional<nlohmann::json> value;
        std::string text;
    };
    const Case cases[] = {
        {"nothing", std::nullopt, "null"},
        {"a string", nlohmann::json("abc"), "\"abc\""},
        {"a number", nlohmann::json(42), "42"},
        {"a boolean", nlohmann::json(false), "false"},
        {"an object", nlohmann::json{{"b", 1}, {"a", "x/y"}}, R"({"a":"x\/y","b":1})"},
        {"an array", nlohmann::json::array({1, "a"}), R"([1,"a"])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MCPProtocolHandlers::jsonString(c.value), c.text);
    }
}

TEST(ServerMessages, TimingLinesNameThePhasesOfAtLeastOneMillisecond) {
    MCPTimings timings;
    timings.start = std::chrono::steady_clock::now() + std::chrono::hours(1);  // a total of 0 at most
    timings.parseMs = 0;
    // Gate at 2 and encode at 1 reach the one-millisecond floor and are named; parse at 0 is left
    // out.
    timings.gateMs = 2;
    timings.encodeMs = 1;
    const std::string line = timings.formatted("tools/call", "cursor");
    // The comparison stops at "total=" because the number after it depends on the clock.
    EXPECT_TRUE(line.starts_with("\xF0\x9F\x9B\xA0\xEF\xB8\x8F MCP[cursor] tools/call | gate=2ms encode=1ms total=")) << line;
    EXPECT_EQ(line.find("parse="), std::string::npos);
}

// Both checks get the same value, and no value passes both: a host is a bare name with an optional
// numeric port, while an origin needs an http or https scheme in front.
TEST(ServerScreen, HostsAndOriginsMustBeLoopback) {
    struct Case {
        const char* value;
        bool host;
        bool origin;
    };
    // "127.0.0.1.evil.example" must fail, so the name has to match as a whole and not by its
    // beginning. "null" is what browsers send for an opaque origin, and it is refused.
    const Case cases[] = {
        {"127.0.0.1:45871", true, false},
        {"127.0.0.1", true, false},
        {"localhost:45871", true, false},
        {"LocalHost", true, false},
        {"[::1]:45871", true, false},
        {"evil.example:45871", false, false},
        {"127.0.0.1.evil.example", false, false},
        {"localhost:abc", false, false},
        {"http://localhost:3000", false, true},
        {"https://127.0.0.1", false, true},
        {"http://[::1]:6274", false, true},
        {"http://evil.example", false, false},
        {"null", false, false},
        {"file://", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(MCPRequestScreen::isLoopbackHost(c.value), c.host);
        EXPECT_EQ(MCPRequestScreen::isLoopbackOrigin(c.value), c.origin);
    }
}
