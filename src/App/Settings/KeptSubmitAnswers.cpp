/*
 * Lists, forgets and watches the stored submit answers, building a store over the same defaults
 * for each call, so nothing is cached here.
 */
#include "App/Settings/KeptSubmitAnswers.h"

#include "Platform/DefaultsStore.h"
#include "Services/Agent/SubmitAnswerStore.h"

namespace ombrel::app {

KeptSubmitAnswers KeptSubmitAnswers::shared() { return KeptSubmitAnswers(platform::DefaultsStore::standard()); }

std::vector<KeptSubmitAnswers::Line> KeptSubmitAnswers::all() const {
    std::vector<Line> lines;
    for (const auto& answer : SubmitAnswerStore(defaults_).all())
        lines.push_back({SubmitAnswerStore::describe(answer), answer.site, answer.allow, answer.tool, answer.element});
    return lines;
}

// Site, tool and element together pick the answer; the line's text and its allow flag play no
// part.
void KeptSubmitAnswers::forget(const Line& line) { SubmitAnswerStore(defaults_).forget(line.site, line.tool, line.element); }

// The callback gets no details, so a listener calls `all()` again.
platform::ObserverToken KeptSubmitAnswers::observe(std::function<void()> changed) const {
    return platform::NotificationCenter::defaultCenter().addObserver(
        SubmitAnswerStore::kChangedNotification,
        [changed = std::move(changed)](const platform::Notification&) { changed(); });
}

}  // namespace ombrel::app
