#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::translation {

/// A language pair of the translation models: bare language codes ("de", "en").
struct LangPair {
    std::string from;
    std::string to;
    /// The pair's folder and engine name: the two codes with nothing between ("deen").
    std::string key() const { return from + to; }
    auto operator<=>(const LangPair&) const = default;
};

enum class FileKind { model, lex, vocab };

/// One file of a pair's model set as the model service lists it.
struct ModelFile {
    std::string name;
    /// Below the service's attachments base.
    std::string location;
    /// Hexadecimal SHA-256 as the record gives it.
    std::string sha256;
    std::int64_t size = 0;
    FileKind kind = FileKind::model;
    bool operator==(const ModelFile&) const = default;
};

/// How to translate between two languages: one model, two through English, or not at all.
struct TranslationPlan {
    enum class Kind { direct, pivot, unsupported };
    Kind kind = Kind::unsupported;
    /// One pair for a direct plan; two for a pivot (source to "en", "en" to target).
    std::vector<LangPair> pairs;
    bool operator==(const TranslationPlan&) const = default;
};

/// A text that may name a file or folder of its own in the model store: not empty, no
/// "/" or "\\", not "." or "..", no control characters, at most 255 bytes. The records
/// come from the network, so every name and code is held to this before it is used.
bool isPlainFileName(std::string_view name);

/// The parsed list of translation model records and the plans made from it. A plain
/// value: every operation is a pure function of the records.
class BergamotModelRegistry {
public:
    BergamotModelRegistry() = default;
    /// Never fails: bytes that are not a records document give an empty registry; rows
    /// that lack a field, have a field of another type, an unknown file type, or a name
    /// or language code that is no plain file name are dropped.
    explicit BergamotModelRegistry(std::string_view recordsData);

    /// Whether the bytes are a records document at all (a JSON object whose "data" is
    /// an array); what a fetched body must be before it replaces a cached one.
    static bool isRecordsDocument(std::string_view recordsData);

    /// The newest complete (model, lex and vocab) version's files for the pair, in
    /// document order; none when the pair has no complete version.
    std::optional<std::vector<ModelFile>> files(const std::string& from, const std::string& to) const;
    TranslationPlan plan(const std::string& from, const std::string& to) const;

    std::size_t recordCount() const { return records_.size(); }

    /// Negative, zero or positive as version `a` is older than, equal to or newer than `b`.
    static int compareVersions(std::string_view a, std::string_view b);

private:
    struct Record {
        LangPair pair;
        std::string version;
        ModelFile file;
    };
    std::vector<Record> records_;
};

}  // namespace ombrel::translation
