/*
 * Holds the quick stream scanner to the answers of the full JSON parser. A reference reader built
 * on nlohmann::json sorts a payload into invalid, other or delta, and the test runs both readers
 * over a table of well-formed, odd and broken payloads. The two need not give the same outcome:
 * the scanner may answer "other" where the parser finds a delta, but a delta it does report must
 * match in index, kind and piece.
 */
#include "Services/Agent/StreamDeltaScanner.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace ombrel;
using nlohmann::json;

namespace {

/// What the JSON reader makes of the payload: refused, or a delta with its piece, or
/// another document.
StreamDeltaScan referenceScan(const std::string& payload) {
    StreamDeltaScan out;
    // The last argument turns exceptions off, so malformed text comes back as a discarded value
    // and can be told apart from a valid document of another shape.
    const json doc = json::parse(payload, nullptr, false);
    if (doc.is_discarded()) {
        out.outcome = StreamDeltaScan::Outcome::invalid;
        return out;
    }
    out.outcome = StreamDeltaScan::Outcome::other;
    // The object check comes first because value() throws on anything that is not an object. A
    // missing "type" falls back to null, which differs from the string and ends as "other".
    if (!doc.is_object() || doc.value("type", json()) != "content_block_delta") return out;
    // A float is cast to an integer and back to see whether it is whole: 1.0 survives and counts
    // as index 1, while 1.5 comes back as 1.0, differs, and leaves the outcome at "other".
    const auto index = doc.find("index");
    // The parser takes a whole number written as a float as an index too.
    if (index == doc.end() || !index->is_number() ||
        (index->is_number_float() && index->get<double>() != static_cast<double>(static_cast<long long>(index->get<double>()))))
        return out;
    const auto delta = doc.find("delta");
    if (delta == doc.end() || !delta->is_object() || !delta->contains("type") || !(*delta)["type"].is_string()) return out;
    const std::string type = (*delta)["type"];
    // The type alone picks the member to read. An input_json_delta that carries "text" is
    // therefore still a delta, but its piece is looked up under "partial_json" and comes out
    // empty.
    const char* member = type == "text_delta" ? "text" : type == "input_json_delta" ? "partial_json" : nullptr;
    if (!member) return out;
    // From here on the outcome is fixed as a delta, whatever the piece turns out to be.
    out.outcome = StreamDeltaScan::Outcome::delta;
    out.delta.index = index->is_number_float() ? static_cast<long long>(index->get<double>()) : index->get<long long>();
    out.delta.kind = type == "text_delta" ? StreamDelta::Kind::text : StreamDelta::Kind::inputJson;
    const auto piece = delta->find(member);
    // Static so that the text outlives the return even if the piece only refers to it. The next
    // call overwrites it, so a result has to be compared before another payload is read.
    static std::string kept;
    // A piece that is absent or not a string, as in "text":5, becomes empty text and does not
    // change the outcome.
    kept = piece != delta->end() && piece->is_string() ? piece->get<std::string>() : "";
    out.delta.piece = kept;
    return out;
}

// Pastes the delta in unparsed, so broken escapes and raw bytes reach both readers exactly as
// written. The result has "type" first and "delta" last; payloads that need another member order
// are spelled out in the table.
std::string scanDelta(int index, const std::string& deltaJson) {
    return R"({"type":"content_block_delta","index":)" + std::to_string(index) + R"(,"delta":)" + deltaJson + "}";
}

}  // namespace

// The quick read must agree with the JSON reader on every line: what it refuses, and
// the piece it reads.
TEST(StreamDeltaScanner, AgreesWithTheJsonReader) {
    const std::vector<std::string> payloads = {
        scanDelta(0, R"({"type":"text_delta","text":"plain"})"),
        scanDelta(3, R"({"text":"before the type","type":"text_delta"})"),
        scanDelta(1, R"({"type":"input_json_delta","partial_json":"{\"url\": \"https:\/\/a\"}"})"),
        scanDelta(0, R"({"type":"text_delta","text":"esc \" \\ \/ \b \f \n \r \t \u00e9 \u20ac \ud83d\ude00"})"),
        scanDelta(0, R"({"type":"text_delta","text":"raw ü € 😀"})"),
        scanDelta(0, R"({"type":"text_delta","text":"lone \ud83d"})"),
        scanDelta(0, R"({"type":"text_delta","text":"lone \ude00"})"),
        scanDelta(0, R"({"type":"text_delta","text":"bad \x"})"),
        scanDelta(0, R"({"type":"text_delta","text":"bad \u12"})"),
        scanDelta(0, "{\"type\":\"text_delta\",\"text\":\"ctrl \x01\"}"),
        scanDelta(0, "{\"type\":\"text_delta\",\"text\":\"overlong \xc0\xaf\"}"),
        scanDelta(0, "{\"type\":\"text_delta\",\"text\":\"surrogate \xed\xa0\x80\"}"),
        scanDelta(0, "{\"type\":\"text_delta\",\"text\":\"cut \xe2\x82\"}"),
        scanDelta(0, "{\"type\":\"text_delta\",\"text\":\"past \xf4\x90\x80\x80\"}"),
        scanDelta(0, R"({"type":"text_delta","text":5})"),
        scanDelta(0, R"({"type":"text_delta"})"),
        scanDelta(0, R"({"type":"citations_delta","citation":{}})"),
        scanDelta(0, R"({"type":"text_delta","text":"x","extra":[1,{"a":[true,false,null]},-2.5e+3]})"),
        scanDelta(0, R"({"type":"text_delta","text":"x"} )"),
        scanDelta(0, R"({"type":"text_delta","text":"x"},)"),
        R"({"type":"content_block_delta","index":1.0,"delta":{"type":"text_delta","text":"whole"}})",
        R"({"type":"content_block_delta","index":1.5,"delta":{"type":"text_delta","text":"half"}})",
        R"({"type":"content_block_delta","index":01,"delta":{"type":"text_delta","text":"x"}})",
        R"({"type":"content_block_delta","index":-1,"delta":{"type":"text_delta","text":"x"}})",
        R"({"type":"content_block_delta","index":"0","delta":{"type":"text_delta","text":"x"}})",
        R"({"type":"content_block_delta","index":0,"delta":"text"})",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"x"}} trailing)",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"x"})",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"first"},"delta":{"type":"text_delta","text":"second"}})",
        R"({"type":"message_stop"})",
        R"({"delta":{"text":"sorted \u00e9","type":"text_delta"},"index":4,"type":"content_block_delta"})",
        R"({"delta":{"partial_json":"{\"a\"","type":"input_json_delta"},"index":12,"type":"content_block_delta"})",
        R"({"delta":{"text":"sorted","type":"text_delta"},"index":4,"type":"content_block_delta"}x)",
        R"({"delta":{"text":"mismatch","type":"input_json_delta"},"index":4,"type":"content_block_delta"})",
        R"({"type":"content_block_delta","index":7,"delta":{"type":"text_delta","text":"a"}} )",
        R"({"type":"content_block_delta","index":1234567890123,"delta":{"type":"text_delta","text":"big"}})",
        R"({"type":"content_block_delta"})",
        R"( { "type" : "content_block_delta" , "index" : 2 , "delta" : { "type" : "text_delta" , "text" : "spaced" } } )",
        R"({"index":0,"delta":{"type":"text_delta","text":"x"},"type":"content_block_delta"})",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"x"},"usage":{"n":tru}})",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"x"},"n":-})",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"x"},"n":1.})",
        R"([1,2])",
        R"("just a string")",
        "",
        "{",
        std::string("{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"x\"},\"deep\":") +
            std::string(100, '[') + std::string(100, ']') + "}",
    };
    for (const auto& payload : payloads) {
        // A fresh scanner for each payload, so nothing left from one line can affect the next.
        StreamDeltaScanner scanner;
        const auto quick = scanner.scan(payload);
        const auto reference = referenceScan(payload);
        if (reference.outcome == StreamDeltaScan::Outcome::invalid) {
            // Refused, or left to the JSON reader (which refuses it): never read as a delta.
            EXPECT_NE(quick.outcome, StreamDeltaScan::Outcome::delta) << payload;
            // A broken payload that opens with a brace must be refused outright. Only one that
            // does not, such as the empty string, may be passed on as "other".
            if (!payload.empty() && payload.front() == '{') {
                EXPECT_EQ(quick.outcome, StreamDeltaScan::Outcome::invalid) << payload;
            }
            continue;
        }
        // Valid JSON must never be refused, because the line would then be lost. Answering "other"
        // is allowed even for a real delta, so the comparison below runs only when the scanner
        // claims to have read one.
        EXPECT_NE(quick.outcome, StreamDeltaScan::Outcome::invalid) << payload;
        if (quick.outcome == StreamDeltaScan::Outcome::delta) {
            EXPECT_EQ(reference.outcome, StreamDeltaScan::Outcome::delta) << payload;
            EXPECT_EQ(quick.delta.index, reference.delta.index) << payload;
            EXPECT_EQ(quick.delta.kind, reference.delta.kind) << payload;
            EXPECT_EQ(quick.delta.piece, reference.delta.piece) << payload;
        }
    }
}
