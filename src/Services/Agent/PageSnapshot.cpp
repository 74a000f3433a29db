/*
 * Reads the page script's JSON into a PageSnapshot and writes that out as the text the agent sees.
 * parse is strict about the outer shape and lenient about single members, and redacts each element
 * before storing it, so format and line work only on what was left. format puts the page's own
 * facts first, then calls line for the elements in view and after them for the rest. Nothing is
 * kept between calls; the snapshot itself carries all the state.
 */
#include "Services/Agent/PageSnapshot.h"

#include "Platform/UnicodeText.h"
#include "Platform/Url.h"
#include "Services/AI/AIText.h"
#include "Services/Agent/AgentTypes.h"
#include "Services/Agent/SnapshotRedaction.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace ombrel {

// Compares refs instead of using `ref` as a position, because parse skips unusable entries and the
// two can then differ. The pointer holds only while `elements` is unchanged.
const SnapshotElement* PageSnapshot::element(std::int64_t ref) const {
    for (const auto& candidate : elements)
        if (candidate.ref == ref) return &candidate;
    return nullptr;
}

namespace PageSnapshotCodec {

namespace {

// Gives whole numbers that fit: 12 and 12.0 give 12, while 12.5, "12" and 18446744073709551615
// give none.
std::optional<std::int64_t> integerMember(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    // Has to come before the integer test, which is true for unsigned numbers as well and would
    // let a very large one turn negative.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(value);
        return std::nullopt;
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    // The page's numbers come back as doubles when they are not whole (a scroll offset).
    if (it->is_number_float()) {
        const double value = it->get<double>();
        // Below this bound, just under 2^53, a double holds whole numbers exactly and the cast
        // stays in range.
        if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e15)
            return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

std::optional<std::string> stringMember(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A missing member and one of another type, such as the string "true", both count as false.
bool boolMember(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

/// The element's shown value and name with what must not reach the agent taken out.
void redactSnapshotElement(SnapshotElement& element, const nlohmann::json& entry) {
    // The hint and the autocomplete value only help to judge the element; neither is stored in it.
    const std::string hint = stringMember(entry, "hint").value_or("");
    const std::string autocomplete = stringMember(entry, "autocomplete").value_or("");
    // valueRedacted stays false for a password field, because line tests isPassword first and
    // prints a note of its own.
    if (element.isPassword) {
        element.value.reset();
    } else if (boolMember(entry, "sensitive") || SnapshotRedaction::isSensitiveAutocomplete(autocomplete) ||
               (element.value &&
                (SnapshotRedaction::containsCardNumber(*element.value) ||
                 SnapshotRedaction::isOneTimeCode(*element.value, autocomplete + " " + hint + " " + element.name)))) {
        // A field's value the script withheld is shown as withheld, not as no value.
        const bool field = element.tag == "input" || element.tag == "select" || element.tag == "textarea";
        // A link or button that had no value has nothing withheld, so it is not marked.
        if (element.value || field) element.valueRedacted = true;
        element.value.reset();
    }
    // Comes last, because the one-time-code test above reads the name as the page gave it. It
    // applies to password fields too.
    element.name = SnapshotRedaction::withoutCardNumbers(element.name);
}

// The share of the distance that can be scrolled, not of the whole page: with a page of 3000, a
// window of 1000 and scrollY 500, the range is 2000 and the result 25.
std::int64_t snapshotPercentScrolled(const PageSnapshot& snapshot) {
    if (snapshot.pageHeight < 1) return 0;
    // At least 1, so a page no taller than its window does not divide by zero or by a negative
    // number.
    const double range = std::max<double>(static_cast<double>(snapshot.pageHeight - snapshot.viewportHeight), 1.0);
    const double percent = std::trunc(static_cast<double>(snapshot.scrollY) / range * 100.0);
    return static_cast<std::int64_t>(std::clamp(percent, 0.0, 100.0));
}

// An address that does not parse is still shown, flattened to one line.
std::string snapshotPageAddress(const std::string& url) {
    const auto parsed = Url::parse(url);
    return parsed ? AIText::promptAddress(*parsed) : unicode::singleLine(url);
}

}  // namespace

PageSnapshot parse(const nlohmann::json& payload) {
    const auto version = payload.is_object() ? integerMember(payload, "version") : std::nullopt;
    // A payload that is no object gets end() here, so the check below turns it down like one
    // without "els".
    const auto els = payload.is_object() ? payload.find("els") : payload.end();
    if (!version || els == payload.end() || !els->is_array() ||
        !std::all_of(els->begin(), els->end(), [](const nlohmann::json& e) { return e.is_object(); }))
        throw AgentBackendError::invalidResponse("snapshot payload missing version/els");

    PageSnapshot snapshot;
    snapshot.version = *version;
    for (const auto& entry : *els) {
        const auto ref = integerMember(entry, "ref");
        const auto tag = stringMember(entry, "tag");
        // An entry without a ref or a tag is left out; the rest of the snapshot still counts.
        if (!ref || !tag) continue;
        SnapshotElement element;
        element.ref = *ref;
        element.tag = *tag;
        element.type = stringMember(entry, "type");
        element.role = stringMember(entry, "role");
        element.name = stringMember(entry, "name").value_or("");
        element.value = stringMember(entry, "value");
        element.isPassword = boolMember(entry, "isPassword");
        element.disabled = boolMember(entry, "disabled");
        // Left unset unless the page sent a boolean, so line can tell an unticked box from an
        // element that has no such state.
        if (const auto checked = entry.find("checked"); checked != entry.end() && checked->is_boolean())
            element.checked = checked->get<bool>();
        element.inViewport = boolMember(entry, "inViewport");
        element.insideForm = boolMember(entry, "insideForm");
        // Runs once tag, name, value and isPassword are set, since it reads all four, and before
        // the element is stored.
        redactSnapshotElement(element, entry);
        snapshot.elements.push_back(std::move(element));
    }
    snapshot.title = stringMember(payload, "title").value_or("");
    snapshot.url = stringMember(payload, "url").value_or("");
    // One heading that is not a string drops the whole list, not just itself.
    if (const auto headings = payload.find("headings");
        headings != payload.end() && headings->is_array() &&
        std::all_of(headings->begin(), headings->end(), [](const nlohmann::json& h) { return h.is_string(); }))
        for (const auto& heading : *headings) snapshot.headings.push_back(heading.get<std::string>());
    snapshot.truncatedCount = integerMember(payload, "truncated").value_or(0);
    snapshot.scrollY = integerMember(payload, "scrollY").value_or(0);
    snapshot.pageHeight = integerMember(payload, "pageHeight").value_or(0);
    snapshot.viewportHeight = integerMember(payload, "viewportHeight").value_or(0);
    return snapshot;
}

// Joins the parts with spaces in a fixed order: ref, kind, name, value, then the marks. A div with
// ref 3, role "button" and name "Save" starts as `[3] div[role=button] "Save"`.
std::string line(const SnapshotElement& element) {
    std::vector<std::string> parts;
    parts.push_back("[" + std::to_string(element.ref) + "]");
    static constexpr std::array<std::string_view, 5> kNativeTags = {"a", "button", "input", "select", "textarea"};
    // The order decides: an "a" is a link whatever its role, an input shows its type, and a role
    // appears only on tags that are not controls by themselves.
    if (element.tag == "a")
        parts.push_back("link");
    else if (element.tag == "input" && element.type)
        parts.push_back("input(" + unicode::singleLine(*element.type) + ")");
    else if (element.role && std::find(kNativeTags.begin(), kNativeTags.end(), element.tag) == kNativeTags.end())
        parts.push_back(unicode::singleLine(element.tag) + "[role=" + unicode::singleLine(*element.role) + "]");
    else
        parts.push_back(unicode::singleLine(element.tag));
    parts.push_back("\"" + unicode::singleLine(element.name) + "\"");
    if (element.isPassword)
        parts.push_back("(password — typing refused)");
    else if (element.valueRedacted)
        parts.push_back("value=(redacted)");
    else if (element.value)
        parts.push_back("value=\"" + unicode::singleLine(*element.value) + "\"");
    if (element.checked) parts.push_back(*element.checked ? "☑" : "☐");
    if (element.disabled) parts.push_back("(disabled)");
    // PageToolExecutor::click puts the same facts to the same test to decide whether the user is
    // asked first.
    if (SubmitClassifier::isSubmitClass(element.facts())) parts.push_back("⚠submit");
    return AIText::joined(parts, " ");
}

std::string format(const PageSnapshot& snapshot) {
    std::vector<std::string> lines;
    lines.push_back("PAGE: \"" + AIText::untrustedTitle(snapshot.title) + "\" " + snapshotPageAddress(snapshot.url) +
                    "  (scrolled " + std::to_string(snapshotPercentScrolled(snapshot)) + "% of " +
                    std::to_string(snapshot.pageHeight) + "px)");
    if (!snapshot.headings.empty()) {
        std::vector<std::string> headings;
        for (const auto& heading : snapshot.headings) headings.push_back(unicode::singleLine(heading));
        lines.push_back("HEADINGS: " + AIText::joined(headings, " | "));
    }
    // Counts each element not in the viewport, so one that lies above it after a scroll is listed
    // in this group too.
    const auto belowFold = static_cast<std::size_t>(std::count_if(
        snapshot.elements.begin(), snapshot.elements.end(), [](const SnapshotElement& e) { return !e.inViewport; }));
    lines.push_back("INTERACTIVE (snapshot v" + std::to_string(snapshot.version) + ", " +
                    std::to_string(snapshot.elements.size()) + " elements, " + std::to_string(belowFold) +
                    " below fold):");
    // Two passes over one list keep the page's order within each group.
    for (const auto& element : snapshot.elements)
        if (element.inViewport) lines.push_back(line(element));
    if (belowFold > 0) {
        lines.push_back("— below fold —");
        for (const auto& element : snapshot.elements)
            if (!element.inViewport) lines.push_back(line(element));
    }
    if (snapshot.truncatedCount >= 1)
        lines.push_back("… [+" + std::to_string(snapshot.truncatedCount) +
                        " more not shown — page_scroll then re-snapshot to reach]");
    return AIText::joined(lines, "\n");
}

}  // namespace PageSnapshotCodec

}  // namespace ombrel
