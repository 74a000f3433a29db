/*
 * Checks how a record reader takes members out of a JSON object. Each table row goes through
 * readMember, which wraps one value in an object, runs one optional read on it and turns the
 * result into a ReadOutcome that can be compared. A missing or null member reads as absent, while
 * a member of the wrong type throws a RecordCodingError that names the member and what was
 * expected. The form of a date depends on the JsonCoding passed in, so the date rows run under
 * both codings.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Models/JsonRecordCoding.h"

#include <functional>
#include <optional>
#include <string>

using namespace ombrel;
using nlohmann::json;

namespace {

/// What one optional read of the member "v" comes to: read (true), absent (false), or
/// a mismatch naming what was expected.
struct ReadOutcome {
    bool present = false;
    // Empty both for a value that was read and for an absent one; a refusal fills it and leaves
    // present false.
    std::optional<std::string> mismatch;
};

using OptionalRead = std::function<bool(const JsonRecordReader&)>;

ReadOutcome readMember(const json& value, const JsonCoding& coding, const OptionalRead& read) {
    // A discarded value stands for a member that is not there, since null is itself one of the
    // values tested. Such a row reads from an empty object.
    const json object = value.is_discarded() ? json::object() : json{{"v", value}};
    const JsonRecordReader reader(object, coding);
    try {
        return {read(reader), std::nullopt};
    } catch (const RecordCodingError& error) {
        // Kind and key path are the same for each refusal, so they are checked here and the rows
        // carry just the message. An exception of another type passes through and fails the test.
        EXPECT_EQ(error.kind(), RecordCodingError::Kind::typeMismatch);
        EXPECT_EQ(error.keyPath(), "v");
        return {false, error.detail()};
    }
}

}  // namespace

TEST(JsonRecordReader, EachOptionalReadTakesItsTypeRefusesAnotherAndSkipsAMissingOrNullMember) {
    const auto uuid = [](const JsonRecordReader& r) { return r.optionalUuid("v").has_value(); };
    const auto text = [](const JsonRecordReader& r) { return r.optionalString("v").has_value(); };
    const auto address = [](const JsonRecordReader& r) { return r.optionalUrl("v").has_value(); };
    const auto date = [](const JsonRecordReader& r) { return r.optionalDate("v").has_value(); };
    const auto flag = [](const JsonRecordReader& r) { return r.optionalBool("v").has_value(); };
    const auto number = [](const JsonRecordReader& r) { return r.optionalDouble("v").has_value(); };
    const json missing = json(json::value_t::discarded);
    // The legacy coding reads a date from a number of seconds and the share coding from ISO 8601
    // text; each refuses the other's form.
    const JsonCoding seconds = JsonCoding::legacy();
    const JsonCoding iso = JsonCoding::share();

    struct Case {
        const char* name;
        OptionalRead read;
        JsonCoding coding;
        json value;
        ReadOutcome expected;
    };
    // Types are not converted into one another: 1 is no boolean and "3" no number, though the
    // integer 3 serves as a double. An empty string is a valid string but not a valid URL.
    const Case cases[] = {
        {"uuid", uuid, seconds, "8f1c2a3b-0000-4000-8000-0000000000aa", {true, std::nullopt}},
        {"uuid as text that is none", uuid, seconds, "not-a-uuid", {false, "expected a UUID string"}},
        {"uuid as a number", uuid, seconds, 7, {false, "expected a UUID string"}},
        {"uuid null", uuid, seconds, nullptr, {false, std::nullopt}},
        {"uuid missing", uuid, seconds, missing, {false, std::nullopt}},
        {"string", text, seconds, "", {true, std::nullopt}},
        {"string as a flag", text, seconds, true, {false, "expected a string"}},
        {"string null", text, seconds, nullptr, {false, std::nullopt}},
        {"url", address, seconds, "https://example.com/a", {true, std::nullopt}},
        {"url as text that is none", address, seconds, "", {false, "expected a URL string"}},
        {"url as an array", address, seconds, json::array(), {false, "expected a URL string"}},
        {"url missing", address, seconds, missing, {false, std::nullopt}},
        {"date in seconds", date, seconds, 100.5, {true, std::nullopt}},
        {"date in seconds as text", date, seconds, "2024-05-01T12:00:00Z", {false, "expected a number of seconds"}},
        {"iso date", date, iso, "2024-05-01T12:00:00Z", {true, std::nullopt}},
        {"iso date as a number", date, iso, 100.5, {false, "expected an ISO 8601 date"}},
        {"iso date as text that is none", date, iso, "soon", {false, "expected an ISO 8601 date"}},
        {"iso date null", date, iso, nullptr, {false, std::nullopt}},
        {"bool", flag, seconds, false, {true, std::nullopt}},
        {"bool as a number", flag, seconds, 1, {false, "expected a boolean"}},
        {"bool missing", flag, seconds, missing, {false, std::nullopt}},
        {"double", number, seconds, 3, {true, std::nullopt}},
        {"double as text", number, seconds, "3", {false, "expected a number"}},
        {"double null", number, seconds, nullptr, {false, std::nullopt}},
    };
    for (const auto& c : cases) {
        const ReadOutcome got = readMember(c.value, c.coding, c.read);
        EXPECT_EQ(got.present, c.expected.present) << c.name;
        EXPECT_EQ(got.mismatch, c.expected.mismatch) << c.name;
    }
}

TEST(JsonRecordReader, OptionalReadsGiveTheValueStored) {
    const json object = {{"id", "8f1c2a3b-0000-4000-8000-0000000000aa"},
                         {"name", "Docs"},
                         {"url", "https://example.com/a?b=1"},
                         {"at", 100.5},
                         {"flag", true},
                         {"ratio", 0.25}};
    const JsonCoding coding = JsonCoding::legacy();
    const JsonRecordReader reader(object, coding);
    // Stored in lower case and returned in upper case: the id is parsed, not kept as text.
    EXPECT_EQ(reader.optionalUuid("id")->toString(), "8F1C2A3B-0000-4000-8000-0000000000AA");
    EXPECT_EQ(reader.optionalString("name"), "Docs");
    EXPECT_EQ(reader.optionalUrl("url")->absoluteString(), "https://example.com/a?b=1");
    // The legacy number is taken as reference seconds without conversion, 100.5 in and 100.5 out.
    EXPECT_EQ(reader.optionalDate("at")->referenceSeconds(), 100.5);
    EXPECT_EQ(reader.optionalBool("flag"), true);
    EXPECT_EQ(reader.optionalDouble("ratio"), 0.25);
    EXPECT_EQ(reader.requiredString("name"), "Docs");
    // A missing member, which an optional read reports as absent, is an error for a required one.
    EXPECT_THROW(reader.requiredString("missing"), RecordCodingError);
}
