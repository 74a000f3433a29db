#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace ombrel {

/// How dates are written in a JSON document of map records.
enum class JsonDateForm {
    /// A floating-point number of seconds since 2001-01-01 00:00:00 UTC (the legacy
    /// graph store and the JSON backups).
    referenceSeconds,
    /// Whole-second ISO 8601 text (the share payload). Reading also accepts SQLite's
    /// own date-time text ("2024-05-01 12:00:00").
    iso8601,
};

/// The context a document hands to the records it carries: the date form, and the
/// export marker under which records leave out what must not travel (a map's
/// website-data-store id). Any value under the export marker counts, even false.
struct JsonCoding {
    JsonDateForm dateForm = JsonDateForm::referenceSeconds;
    std::optional<bool> exportContext;

    bool isExporting() const { return exportContext.has_value(); }

    /// Backups and the legacy graph store: reference-seconds dates, no export marker.
    static JsonCoding legacy() { return {}; }
    /// The share payload: ISO 8601 dates, export marker set to true.
    static JsonCoding share() { return {JsonDateForm::iso8601, true}; }
};

/// A map record could not be read from JSON: a required key is missing or null, or
/// a key holds a value of the wrong type. `keyPath` names the key, with the path
/// through enclosing records ("siteNodes[0].pages[2].title").
class RecordCodingError : public std::runtime_error {
public:
    enum class Kind { keyNotFound, typeMismatch };

    RecordCodingError(Kind kind, std::string keyPath, std::string detail);

    Kind kind() const { return kind_; }
    const std::string& keyPath() const { return keyPath_; }
    const std::string& detail() const { return detail_; }

    /// The same error seen from an enclosing record: `prefix` goes in front of the key path.
    RecordCodingError nested(const std::string& prefix) const;

private:
    Kind kind_;
    std::string keyPath_;
    std::string detail_;
};

}  // namespace ombrel
