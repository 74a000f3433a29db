/*
 * Keeps a yes or no for a site, tool and element as a JSON list in the defaults store. A lookup
 * reads and checks the list afresh; a change reads it, edits that copy, writes the whole list back
 * and then posts a notification. Sites are lowercased both when kept and when asked for, so they
 * match in any letter case, while tool and element must match exactly.
 */
#include "Services/Agent/SubmitAnswerStore.h"

#include "Platform/DefaultsStore.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <tuple>

namespace ombrel {

namespace {

std::string siteKey(const std::string& site) { return unicode::lowercased(site); }

// Lowercases only the site asked for, so `answer.site` must have been through siteKey already, as
// entries from `all` have.
bool sameAction(const SubmitAnswerStore::Answer& answer, const std::string& site, const std::string& tool,
                const std::string& element) {
    return answer.site == siteKey(site) && answer.tool == tool && answer.element == element;
}

}  // namespace

SubmitAnswerStore SubmitAnswerStore::shared() { return SubmitAnswerStore(platform::DefaultsStore::standard()); }

std::vector<SubmitAnswerStore::Answer> SubmitAnswerStore::all() const {
    std::vector<Answer> out;
    const auto stored = defaults_.value(kDefaultsKey);
    if (!stored || !stored->is_array()) return out;
    for (const auto& entry : *stored) {
        // An entry of another form (written by hand, or by a later version) is passed over.
        if (!entry.is_object()) continue;
        const auto site = entry.find("site"), tool = entry.find("action"), element = entry.find("element"),
                   answer = entry.find("answer");
        if (site == entry.end() || tool == entry.end() || element == entry.end() || answer == entry.end()) continue;
        if (!site->is_string() || !tool->is_string() || !element->is_string() || !answer->is_string()) continue;
        // Dropped here, because the line below would turn any word but "allow" into a refusal.
        if (*answer != "allow" && *answer != "deny") continue;
        out.push_back(Answer{siteKey(*site), *tool, *element, *answer == "allow"});
    }
    std::sort(out.begin(), out.end(), [](const Answer& a, const Answer& b) {
        return std::tie(a.site, a.tool, a.element) < std::tie(b.site, b.tool, b.element);
    });
    return out;
}

std::optional<bool> SubmitAnswerStore::answer(const std::string& site, const std::string& tool,
                                              const std::string& element) const {
    for (const auto& kept : all())
        if (sameAction(kept, site, tool, element)) return kept.allow;
    // Nothing kept is told apart from a kept refusal, which gives false.
    return std::nullopt;
}

void SubmitAnswerStore::keep(Answer answer) {
    answer.site = siteKey(answer.site);
    auto answers = all();
    // Removes an earlier answer to the same action, so the new one replaces it. This comes before
    // the move below, as the comparison still reads `answer`.
    std::erase_if(answers, [&](const Answer& a) { return sameAction(a, answer.site, answer.tool, answer.element); });
    answers.push_back(std::move(answer));
    store(answers);
}

void SubmitAnswerStore::forget(const std::string& site, const std::string& tool, const std::string& element) {
    auto answers = all();
    const auto before = answers.size();
    std::erase_if(answers, [&](const Answer& a) { return sameAction(a, site, tool, element); });
    // Without a match nothing is written and no notification goes out.
    if (answers.size() != before) store(answers);
}

void SubmitAnswerStore::store(const std::vector<Answer>& answers) {
    // Begins as an array, so that forgetting the last answer stores an empty list and not null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& a : answers)
        list.push_back(
            {{"site", a.site}, {"action", a.tool}, {"element", a.element}, {"answer", a.allow ? "allow" : "deny"}});
    defaults_.set(kDefaultsKey, std::move(list));
    // Posted after the write, so that a listener reading the store finds the new list.
    platform::NotificationCenter::defaultCenter().post(std::string(kChangedNotification));
}

std::string SubmitAnswerStore::describe(const Answer& answer) {
    // The element "Search" gives: Type in “Search” and press Enter. A tool other than page_type is
    // described as a click.
    if (answer.tool == "page_type")
        return answer.element.empty() || answer.element == "this field"
                   ? std::string("Type in a field and press Enter")
                   : "Type in “" + answer.element + "” and press Enter";
    return answer.element.empty() ? std::string("Click a button") : "Click “" + answer.element + "”";
}

}  // namespace ombrel
