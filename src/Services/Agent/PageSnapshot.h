#pragma once

#include "Services/Agent/SubmitClassifier.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

/// One element of a page snapshot, addressed by its ref.
struct SnapshotElement {
    /// Its place in the snapshot's list, from 0; the page's registry holds it there.
    std::int64_t ref = 0;
    /// Lower case.
    std::string tag;
    /// The "type" attribute, lower case; none when missing or empty.
    std::optional<std::string> type;
    std::optional<std::string> role;
    /// The accessible name, at most 80 characters.
    std::string name;
    /// The current value of an input, select or text area (at most 60 characters);
    /// never that of a password field, and none when it was withheld (`valueRedacted`).
    std::optional<std::string> value;
    bool isPassword = false;
    bool disabled = false;
    /// Only for checkboxes and radio buttons.
    std::optional<bool> checked;
    bool inViewport = false;
    bool insideForm = false;
    /// The value is not shown: a payment-card or one-time-code field, an element the page
    /// marks sensitive, or a value that reads as a card number or a one-time code.
    bool valueRedacted = false;

    SubmitClassifier::ElementFacts facts() const { return {tag, type, insideForm, name}; }
};

/// What the page snapshot script saw of the page on screen.
struct PageSnapshot {
    /// The snapshot's number within the current document (1, 2, ...).
    std::int64_t version = 0;
    std::string title;
    std::string url;
    std::vector<std::string> headings;
    std::vector<SnapshotElement> elements;
    /// How many more elements matched than were listed.
    std::int64_t truncatedCount = 0;
    std::int64_t scrollY = 0;
    std::int64_t pageHeight = 0;
    std::int64_t viewportHeight = 0;

    /// The element with that ref, or none.
    const SnapshotElement* element(std::int64_t ref) const;
};

/// Reads the snapshot script's answer and writes the text the agent sees.
namespace PageSnapshotCodec {

/// The snapshot of the script's decoded answer. Throws `AgentBackendError`
/// (invalid response, "snapshot payload missing version/els") when "version" is no
/// integer or "els" no array of objects. Values that must not reach the agent are
/// dropped here (`SnapshotRedaction`), whatever the page handed over.
PageSnapshot parse(const nlohmann::json& payload);

/// The snapshot as lines for the agent (no line feed at the end). The page's own
/// words (title, headings, names, values) are flattened to one line each; the caller
/// fences the whole with the untrusted-content markers.
std::string format(const PageSnapshot& snapshot);

/// One element's line ("[3] button \"Place order\" ⚠submit").
std::string line(const SnapshotElement& element);

}  // namespace PageSnapshotCodec

}  // namespace ombrel
