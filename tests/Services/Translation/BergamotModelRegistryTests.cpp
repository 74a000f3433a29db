/*
 * Feeds hand-built records documents to the registry and checks which model files and which
 * translation route come out. The helpers build up in layers: row() makes one record,
 * completeSet() the three records that make a pair usable, and document() wraps rows in the object
 * with a "data" array that the registry reads. Each test builds its own registry from a string, so
 * no network, disk or scheduler takes part and the tests share no state.
 */
#include "Services/Translation/BergamotModelRegistry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ombrel::translation;

namespace {

nlohmann::json row(const std::string& from, const std::string& to, const std::string& version,
                   const std::string& fileType, const std::string& name) {
    // A row that passes every check, so a test can spoil one field and know that this field alone
    // decides. The hash has the length of a SHA-256 digest in hex, and the size is a number, not
    // text.
    return {{"name", name},
            {"fileType", fileType},
            {"fromLang", from},
            {"toLang", to},
            {"version", version},
            {"attachment", {{"location", "main/" + name}, {"hash", std::string(64, 'a')}, {"size", 10}}}};
}

std::vector<nlohmann::json> completeSet(const std::string& from, const std::string& to, const std::string& version) {
    const std::string pair = from + to;
    return {row(from, to, version, "model", "model." + pair + ".intgemm.alphas.bin"),
            row(from, to, version, "lex", "lex.50.50." + pair + ".s2t.bin"),
            row(from, to, version, "vocab", "vocab." + pair + ".spm")};
}

std::string document(std::vector<nlohmann::json> rows) { return nlohmann::json{{"data", rows}}.dump(); }

// An absent answer and an empty list both come out as an empty vector, so a test for absence must
// look at files() itself.
std::vector<std::string> names(const std::optional<std::vector<ModelFile>>& files) {
    std::vector<std::string> result;
    if (files)
        for (const auto& f : *files) result.push_back(f.name);
    return result;
}

}  // namespace

TEST(BergamotModelRegistry, BytesThatAreNoRecordsDocumentGiveNoPlans) {
    // The cases fail at different depths: no text, no JSON, "data" that is an object, no "data" at
    // all, and a row that is a number. The constructor must take each of them without throwing.
    for (const std::string bytes : {"", "not json", R"({"data": {"a": 1}})", "[1,2]", R"({"data": [1]})"}) {
        BergamotModelRegistry registry(bytes);
        EXPECT_EQ(registry.recordCount(), 0u) << bytes;
        EXPECT_EQ(registry.plan("de", "en").kind, TranslationPlan::Kind::unsupported) << bytes;
    }
    EXPECT_FALSE(BergamotModelRegistry::isRecordsDocument("<html>captive portal</html>"));
    // An empty list still counts as a records document: the shape is judged, not the number of
    // rows.
    EXPECT_TRUE(BergamotModelRegistry::isRecordsDocument(R"({"data": []})"));
}

TEST(BergamotModelRegistry, DropsRowsWithAWrongFieldOrAnUnsafeName) {
    auto sizeAsText = row("de", "en", "1.0", "model", "m.bin");
    sizeAsText["attachment"]["size"] = "10";
    auto versionAsNumber = row("de", "en", "1.0", "model", "m.bin");
    versionAsNumber["version"] = 1;
    auto noAttachment = row("de", "en", "1.0", "model", "m.bin");
    noAttachment.erase("attachment");
    // Nine spoiled rows and one good one. A count of 1 shows that a bad row is dropped alone,
    // without taking the rest of the document with it. Language codes are held to the same rule as
    // file names, since a pair's codes name its folder.
    const std::vector<nlohmann::json> rows = {sizeAsText,
                                              versionAsNumber,
                                              noAttachment,
                                              row("de", "en", "1.0", "qualityModel", "q.bin"),
                                              row("de", "en", "1.0", "model", "../../escape.bin"),
                                              row("de", "en", "1.0", "model", "sub/model.bin"),
                                              row("de", "en", "1.0", "model", ".."),
                                              row("../x", "en", "1.0", "model", "model.bin"),
                                              row("de", "e/n", "1.0", "model", "model.bin"),
                                              row("de", "en", "1.0", "model", "kept.bin")};
    BergamotModelRegistry registry(document(rows));
    EXPECT_EQ(registry.recordCount(), 1u);
}

TEST(BergamotModelRegistry, PlainFileNames) {
    // The names "." and ".." are refused as a whole, not by their first dots, so "..bin" passes.
    // Both kinds of slash and a line break are refused, and a name of 256 characters is too long.
    struct Case {
        std::string name;
        bool plain;
    } cases[] = {{"model.deen.bin", true}, {"", false},       {".", false},          {"..", false},
                 {"../x", false},          {"a/b", false},    {"a\\b", false},       {"a\nb", false},
                 {"..bin", true},          {"deen", true},    {std::string(256, 'a'), false}};
    for (const auto& c : cases) EXPECT_EQ(isPlainFileName(c.name), c.plain) << c.name;
}

TEST(BergamotModelRegistry, VersionOrder) {
    // Parts compare as numbers, so 1.10 is above 1.9, and missing parts count as zero, so 2 equals
    // 2.0. A part with a letter suffix ranks below the same number without it.
    struct Case {
        std::string a, b;
        int sign;
    } cases[] = {{"1.10", "1.9", 1}, {"2", "2.0", 0}, {"1.0a", "1.0", -1}, {"1.0", "1.0.0", 0},
                 {"0.9", "1.0", -1}, {"1..2", "1.2", 0}, {"-1", "0", -1}};
    for (const auto& c : cases) {
        const int got = BergamotModelRegistry::compareVersions(c.a, c.b);
        // Reduces the result to -1, 0 or 1, so the comparison is free to return any magnitude.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(BergamotModelRegistry, ChoosesTheNewestCompleteVersion) {
    auto rows = completeSet("de", "en", "1.0");
    // German gets a newer version with no "lex" row. A version counts only when its set is
    // complete, so 2.0 must be passed over as a whole and not mixed with files of 1.0.
    rows.push_back(row("de", "en", "2.0", "model", "model.new.bin"));
    rows.push_back(row("de", "en", "2.0", "vocab", "vocab.new.spm"));
    for (auto r : completeSet("fr", "en", "1.9")) rows.push_back(r);
    for (auto r : completeSet("fr", "en", "1.10")) {
        // completeSet() leaves the version out of its names, so without this prefix the files of
        // 1.9 and 1.10 would look alike in the answer.
        r["name"] = "v110." + r["name"].get<std::string>();
        rows.push_back(r);
    }
    // Separate source and target vocabularies complete a set just as one shared vocabulary does,
    // and they come after the model and the shortlist in the answer.
    rows.push_back(row("it", "en", "1.0", "model", "m.bin"));
    rows.push_back(row("it", "en", "1.0", "lex", "l.bin"));
    rows.push_back(row("it", "en", "1.0", "srcvocab", "src.spm"));
    rows.push_back(row("it", "en", "1.0", "trgvocab", "trg.spm"));
    BergamotModelRegistry registry(document(rows));

    EXPECT_EQ(names(registry.files("de", "en")),
              (std::vector<std::string>{"model.deen.intgemm.alphas.bin", "lex.50.50.deen.s2t.bin", "vocab.deen.spm"}))
        << "2.0 lacks a shortlist: 1.0 is used";
    const auto french = names(registry.files("fr", "en"));
    ASSERT_EQ(french.size(), 3u);
    EXPECT_EQ(french[0].rfind("v110.", 0), 0u) << "1.10 is newer than 1.9";
    EXPECT_EQ(names(registry.files("it", "en")), (std::vector<std::string>{"m.bin", "l.bin", "src.spm", "trg.spm"}));
    EXPECT_FALSE(registry.files("en", "de"));
    EXPECT_FALSE(registry.files("DE", "en")) << "codes compare exactly";
}

TEST(BergamotModelRegistry, PlansDirectlyOrThroughEnglish) {
    auto rows = completeSet("de", "en", "1.0");
    for (auto r : completeSet("en", "fr", "1.0")) rows.push_back(r);
    // A German to German set is listed on purpose: equal languages must give no plan even when
    // files for them exist.
    for (auto r : completeSet("de", "de", "1.0")) rows.push_back(r);
    BergamotModelRegistry registry(document(rows));
    // German to French has no set of its own, so it goes through de-en and en-fr in that order.
    // French to German would need fr-en and en-de, and neither is listed.
    struct Case {
        std::string from, to;
        TranslationPlan expected;
    } cases[] = {
        {"de", "en", {TranslationPlan::Kind::direct, {{"de", "en"}}}},
        {"en", "fr", {TranslationPlan::Kind::direct, {{"en", "fr"}}}},
        {"de", "fr", {TranslationPlan::Kind::pivot, {{"de", "en"}, {"en", "fr"}}}},
        {"fr", "de", {}},
        {"de", "de", {}},
        {"en", "de", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(registry.plan(c.from, c.to), c.expected) << c.from << "→" << c.to;
}
