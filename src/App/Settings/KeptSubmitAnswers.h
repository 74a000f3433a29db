#pragma once

#include "Platform/NotificationCenter.h"

#include <functional>
#include <string>
#include <vector>

namespace ombrel {
namespace platform {
class DefaultsStore;
}
}  // namespace ombrel

namespace ombrel::app {

/// What the settings list of the answers kept for the chat agent's submit-like actions,
/// and the Remove each has: read from, and forgotten in, the settings file the agent
/// asks. A list is its defaults file: every one made over the same file lists the same
/// answers. Main thread.
class KeptSubmitAnswers {
public:
    /// One kept answer as the settings list it.
    struct Line {
        /// "Click “Place order”", "Type in “Search” and press Enter".
        std::string action;
        std::string site;
        bool allow = false;
        /// The agent's action and element the answer is kept for.
        std::string tool;
        std::string element;
        bool operator==(const Line&) const = default;
    };

    explicit KeptSubmitAnswers(platform::DefaultsStore& defaults) : defaults_(defaults) {}
    /// Over the program's settings file.
    static KeptSubmitAnswers shared();

    /// Every kept answer, by site, then action, then element.
    std::vector<Line> all() const;
    /// Forgets the answer: the agent asks again next time.
    void forget(const Line& line);
    /// Calls `changed` after every change of the kept answers, until the token goes.
    [[nodiscard]] platform::ObserverToken observe(std::function<void()> changed) const;

private:
    platform::DefaultsStore& defaults_;
};

}  // namespace ombrel::app
