/*
 * Describes the page tools to the model and reads the arguments that come back. `all` builds each
 * tool's name, description and JSON schema with two small helpers, and the argument readers turn
 * loosely typed JSON into C++ values. A missing argument and one of an unusable type give the same
 * result, so a caller cannot tell them apart. Integers are read leniently, strings and booleans
 * strictly. Tool names appear both in `all` and in `phrase` and must be kept the same in the two.
 */
#include "Services/Agent/PageToolSpecs.h"

#include <charconv>
#include <cmath>

namespace ombrel::PageToolSpecs {

namespace {

// A null `type` leaves the key out, which in JSON Schema lets the argument be of any type.
json property(const char* type, const char* description) {
    json out = json::object();
    if (type) out["type"] = type;
    out["description"] = description;
    return out;
}

json schema(json properties, std::vector<std::string> required = {}) {
    json out = {{"type", "object"}, {"properties", std::move(properties)}};
    // Tools without mandatory arguments get no "required" key at all, rather than an empty list.
    if (!required.empty()) out["required"] = required;
    return out;
}

constexpr const char* kRefDescription = "Element ref from the latest page_snapshot.";

}  // namespace

// The descriptions make promises that other code keeps, so change the two together: "replaces
// existing value", for example, matches the typing script, which overwrites the field.
std::vector<AgentToolSpec> all() {
    std::vector<AgentToolSpec> offered;
    offered.push_back({"page_snapshot",
                     "See the current page: a compact map of interactive elements (each with a [ref]), headings, and "
                     "scroll position. Call this before acting, and again after navigation or scrolling — refs are "
                     "only valid for the latest snapshot. Elements marked ⚠submit will prompt the user when clicked.",
                     schema(json::object())});
    offered.push_back({"page_click",
                     "Click the element with the given ref (from the latest page_snapshot). Submit-class clicks "
                     "(buy/send/submit/…) ask the user first.",
                     schema({{"ref", property("integer", kRefDescription)}}, {"ref"})});
    // "submit" is not required; `boolArg` reads a missing key as false, which agrees with the
    // default stated here.
    offered.push_back({"page_type",
                     "Type text into the input/textarea with the given ref. Set submit=true to press Enter afterwards "
                     "(this asks the user first). Password fields are refused — ask the user to sign in themselves.",
                     schema({{"ref", property("integer", kRefDescription)},
                             {"text", property("string", "Text to type (replaces existing value).")},
                             {"submit", property("boolean", "Press Enter after typing. Optional, default false.")}},
                            {"ref", "text"})});
    offered.push_back({"page_select",
                     "Choose an option in the <select> with the given ref, by option value or visible label.",
                     schema({{"ref", property("integer", kRefDescription)},
                             {"value", property("string", "Option value or label to select.")}},
                            {"ref", "value"})});
    // `to` carries no type because it may be a word or an integer.
    offered.push_back(
        {"page_scroll",
         "Scroll the page. `to` = \"top\", \"bottom\", an element ref (integer), or a pixel Y offset. "
         "Re-snapshot afterwards to see newly-visible elements.",
         schema({{"to", property(nullptr, "\"top\" | \"bottom\" | ref integer | pixel offset.")}}, {"to"})});
    offered.push_back({"page_navigate",
                     "Navigate the page viewer to an http(s) URL — real navigation that builds the mindmap (probes, "
                     "SiteNode, history). Pass topicId (a branchId from create_topic or list_topics) to open the page "
                     "INSIDE that topic; omit it to load in the topic the user is currently viewing. Follow with "
                     "page_await_settle.",
                     schema({{"url", property("string", "Absolute http(s) URL.")},
                             {"topicId", property("string",
                                                  "Optional topic/branch UUID to open the page inside. Omit "
                                                  "to use the current topic.")}},
                            {"url"})});
    offered.push_back({"page_back",
                     "Go back one entry in the active page's history; at the start of the page's own history this "
                     "jumps back to the site it came from — re-snapshot afterwards.",
                     schema(json::object())});
    // The 8000 here is only text for the model; the executor's constant is
    // `kDefaultSettleTimeoutMs`, and the two have to agree.
    offered.push_back({"page_await_settle",
                     "Wait until the current navigation finishes loading (or a timeout). Returns {settled, url, "
                     "title}. A timeout is normal for some sites and is not an error.",
                     schema({{"timeoutMs", property("integer", "Max wait in ms. Optional, default 8000.")}})});
    return offered;
}

// Tries each JSON form in turn: 7, 7.9 and "+7" all give 7, and -7.9 gives -7, while "7.5", " 7"
// and "" give none.
std::optional<std::int64_t> intArg(const json& value) {
    // Asked first: an unsigned number is an integer to the JSON library too.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        // A larger value would turn negative in the cast, so 9223372036854775808 gives none.
        if (n <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(n);
        return std::nullopt;
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // Truncation keeps NaN and infinity as they are, so the check below still catches them.
        // That check must stay ahead of the cast, which is undefined for a value out of range.
        const double n = std::trunc(value.get<double>());
        // 2^63 is the first double past the range; -2^63 is within it.
        if (!std::isfinite(n) || n >= 9223372036854775808.0 || n < -9223372036854775808.0) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        std::size_t at = 0;
        if (!text.empty() && (text[0] == '+' || text[0] == '-')) at = 1;
        // Rejects an empty string as well as a lone sign, which also makes reading `text[0]`
        // further down valid.
        if (at == text.size()) return std::nullopt;
        // Needed even though `from_chars` parses the digits: in "+-5" the plus is skipped below,
        // and the rest would be accepted as -5.
        for (std::size_t i = at; i < text.size(); ++i)
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
        std::int64_t n = 0;
        // from_chars takes a leading "-" but not a "+".
        const char* first = text.data() + (text[0] == '+' ? 1 : 0);
        const auto [end, error] = std::from_chars(first, text.data() + text.size(), n);
        // Digits alone can still overflow: "9223372036854775808" is reported as out of range and
        // gives none, while "-9223372036854775808" just fits.
        if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return n;
    }
    return std::nullopt;
}

// Input that is not an object counts as having no arguments, and an explicit null value gives none
// like a missing key.
std::optional<std::int64_t> intArg(const json& input, const char* key) {
    if (!input.is_object()) return std::nullopt;
    const auto it = input.find(key);
    return it == input.end() ? std::nullopt : intArg(*it);
}

// Nothing is converted: the number 5 gives none, not "5". An empty string is returned as a value,
// so a caller that needs text has to check for it.
std::optional<std::string> stringArg(const json& input, const char* key) {
    if (!input.is_object()) return std::nullopt;
    const auto it = input.find(key);
    if (it == input.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The string "true" and the number 1 both read as false.
bool boolArg(const json& input, const char* key) {
    if (!input.is_object()) return false;
    const auto it = input.find(key);
    return it != input.end() && it->is_boolean() && it->get<bool>();
}

// Matches the whole name, case included, against a table built on the first call. A tool added to
// `all` needs a row here too, or it gets no phrase.
std::optional<std::string> phrase(const std::string& tool) {
    static const std::vector<std::pair<std::string, std::string>> phrases = {
        {"page_snapshot", "Look at the page"},     {"page_click", "Click on the page"},
        {"page_type", "Type on the page"},         {"page_select", "Choose an option on the page"},
        {"page_scroll", "Scroll the page"},        {"page_navigate", "Open a page"},
        {"page_back", "Go back a page"},           {"page_await_settle", "Wait for the page to load"},
    };
    for (const auto& [name, words] : phrases)
        if (name == tool) return words;
    return std::nullopt;
}

}  // namespace ombrel::PageToolSpecs
