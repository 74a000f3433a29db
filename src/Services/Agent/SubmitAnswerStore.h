#pragma once

// The user's "Always allow" and "Always deny" for the agent's submit-like actions, kept
// per site, action ("page_click" or "page_type") and element name in the settings file
// (`kDefaultsKey`), so the same action on the same site is not asked about again. Listed
// and revoked in Settings. A store is its key and its defaults file: every one made over
// the same file is the same store. Main thread (the file is written on the settings'
// own thread).

#include <optional>
#include <string>
#include <vector>

namespace ombrel {

namespace platform {
class DefaultsStore;
}

class SubmitAnswerStore {
public:
    static constexpr const char* kDefaultsKey = "ombrel.agent.submitAnswers";
    /// Posted on the default notification center after every change.
    static constexpr const char* kChangedNotification = "ombrelSubmitAnswersChanged";

    struct Answer {
        std::string site;
        std::string tool;
        std::string element;
        bool allow = false;
        bool operator==(const Answer&) const = default;
    };

    explicit SubmitAnswerStore(platform::DefaultsStore& defaults) : defaults_(defaults) {}
    /// Over the program's settings file.
    static SubmitAnswerStore shared();

    /// The kept answer for the action, if any (sites compared without regard to case).
    std::optional<bool> answer(const std::string& site, const std::string& tool, const std::string& element) const;
    /// Keeps the answer, in place of any earlier one for the same action.
    void keep(Answer answer);
    /// Forgets the answer for the action.
    void forget(const std::string& site, const std::string& tool, const std::string& element);
    /// Every kept answer, sorted by site, then action, then element.
    std::vector<Answer> all() const;

    /// "Click “Place order”", "Type in “Search” and press Enter": the action as Settings lists it.
    static std::string describe(const Answer& answer);

private:
    void store(const std::vector<Answer>& answers);

    platform::DefaultsStore& defaults_;
};

}  // namespace ombrel
