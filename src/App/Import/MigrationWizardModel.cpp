/*
 * Carries a browser import from detection through review to a stored map. Detection fills the
 * browser list, then locks and counts are worked out per source, with the readings arriving later
 * through callbacks. The stored selections stay separate from those results, and the query methods
 * combine the two whenever they are asked. Preparing and building run as coroutines that hand work
 * to the pipeline and, once resumed, move the screen forward or back to the sources. A plan must
 * have been prepared and be on review before building does anything.
 */
#include "App/Import/MigrationWizardModel.h"

#include "Models/SettingsManager.h"
#include "Platform/Log.h"
#include "Platform/Scheduler.h"
#include "Platform/UnicodeText.h"
#include "Platform/FileAccess.h"
#include "Services/Import/BrowserDetector.h"
#include "Services/Import/ImportPipeline.h"
#include "Services/Import/ImportReadWorker.h"

#include <algorithm>
#include <cstdio>

namespace ombrel {

namespace {

constexpr double kReloadThrottleSeconds = 2.0;

// Only exactly 1 takes the singular, so 0 gives "0 bookmarks" and 1 gives "1 bookmark".
std::string countText(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Static, so it needs no wizard: the callback is not tied to any model's lifetime, and whatever it
// captures is the caller's to keep alive.
void MigrationWizardModel::countBrowsersInBackground(BrowserDetector::Home home,
                                                     std::function<void(std::size_t)> onMain) {
    ImportReadWorker::countBrowsers(std::move(home), std::move(onMain));
}

// The settings are held by reference and must outlive the model. The hooks filled in here are
// later called without a check in `defaultMapName` and `applicationActivated`; the others may stay
// empty and are tested where they are used.
MigrationWizardModel::MigrationWizardModel(SettingsManager& settings, std::function<void()> onComplete,
                                           Environment environment)
    : settings_(settings), onComplete_(std::move(onComplete)), environment_(std::move(environment)) {
    if (!environment_.monotonicNow) environment_.monotonicNow = [] { return platform::Scheduler::main().monotonicNow(); };
    if (!environment_.now) environment_.now = [] { return Date::now(); };
    if (!environment_.readSource) environment_.readSource = &ImportReadWorker::read;
}

// Null without a pipeline, so callers must test it before reading any progress.
ImportProgress* MigrationWizardModel::progress() const {
    return environment_.pipeline ? &environment_.pipeline->progress() : nullptr;
}

// ---- the sources screen ---------------------------------------------------------------

bool MigrationWizardModel::showsOrganizeWithAI() const {
    return environment_.hasFullAIBackend && environment_.hasFullAIBackend();
}

std::vector<MigrationWizardModel::MapChoice> MigrationWizardModel::maps() const {
    return environment_.maps ? environment_.maps() : std::vector<MapChoice>{};
}

// On a first run the row stays hidden because `load` has already fixed the target to map 1.
// Otherwise it needs at least one map to choose from.
bool MigrationWizardModel::showsTargetRow() const { return !isFirstRun_ && !maps().empty(); }

std::string MigrationWizardModel::defaultMapName() const {
    return "Imported " + environment_.now().formatLocal("%b %-d");
}

// A name of nothing but whitespace counts as not given. The typed text itself stays untouched in
// `newMapName_`, and the default is worked out anew on each call, so it follows the date.
std::string MigrationWizardModel::effectiveNewMapName() const {
    auto name = unicode::trimWhitespaceAndNewlines(newMapName_);
    return name.empty() ? defaultMapName() : name;
}

// A source without a count is not empty, merely unknown; only a finished count of zero bookmarks
// and zero tabs makes it so.
bool MigrationWizardModel::isEmpty(BrowserSource s) const {
    const auto it = counts_.find(s);
    return it != counts_.end() && it->second.bookmarks == 0 && it->second.tabs == 0;
}

// Available until proven otherwise: while a count is running the entry is missing and the answer
// is true, so a ticked box does not flicker off during a recount. A lock overrides both.
bool MigrationWizardModel::bookmarksAvailable(BrowserSource s) const {
    if (isLocked(s)) return false;
    const auto it = counts_.find(s);
    return it == counts_.end() || it->second.bookmarks > 0;
}

// Chromium browsers are refused before the counts are looked at, so their tabs stay unavailable
// whatever a reading reports.
bool MigrationWizardModel::tabsAvailable(BrowserSource s) const {
    if (isLocked(s) || isChromium(s)) return false;
    const auto it = counts_.find(s);
    return it == counts_.end() || it->second.tabs > 0;
}

// Combines the wish with the facts without writing back: when a lock goes away or a recount finds
// something, the user's earlier tick shows again by itself.
bool MigrationWizardModel::enabledShown(BrowserSource s) const {
    const auto it = selections_.find(s);
    return it != selections_.end() && it->second.enabled && !isEmpty(s) && !isLocked(s);
}

bool MigrationWizardModel::bookmarksShown(BrowserSource s) const {
    const auto it = selections_.find(s);
    return it != selections_.end() && it->second.includeBookmarks && bookmarksAvailable(s);
}

bool MigrationWizardModel::tabsShown(BrowserSource s) const {
    const auto it = selections_.find(s);
    return it != selections_.end() && it->second.includeTabs && tabsAvailable(s);
}

std::optional<std::string> MigrationWizardModel::profileDirectory(BrowserSource s) const {
    const auto it = selections_.find(s);
    return it == selections_.end() ? std::nullopt : it->second.profileDirectory;
}

// What the pipeline receives. A source whose two wishes are both cut away is left out altogether.
// For a non-Chromium source with 0 bookmarks and 5 tabs, both wished and enabled, the entry has
// bookmarks false and tabs true; with 0 and 0 there is no entry.
std::map<BrowserSource, ImportSourceSelection> MigrationWizardModel::effectiveSelections() const {
    std::map<BrowserSource, ImportSourceSelection> out;
    for (const auto& [s, selection] : selections_) {
        const bool bookmarks = selection.includeBookmarks && bookmarksAvailable(s);
        const bool tabs = selection.includeTabs && tabsAvailable(s);
        if (selection.enabled && (bookmarks || tabs)) out[s] = {bookmarks, tabs, true, selection.profileDirectory};
    }
    return out;
}

// Stricter than the availability checks: a source must have a finished count here, while
// `bookmarksAvailable` accepts an unknown one. During the first count the boxes can therefore be
// ticked while `importEnabled` is still false.
bool MigrationWizardModel::anyImportableSource() const {
    return std::any_of(detected_.begin(), detected_.end(), [this](const DetectedBrowser& b) {
        const auto s = b.source;
        const auto selection = selections_.find(s);
        const auto count = counts_.find(s);
        if (isLocked(s) || selection == selections_.end() || !selection->second.enabled || count == counts_.end())
            return false;
        return (selection->second.includeBookmarks && count->second.bookmarks > 0) ||
               (selection->second.includeTabs && !isChromium(s) && count->second.tabs > 0);
    });
}

// ---- the user's changes ---------------------------------------------------------------

ImportSourceSelection& MigrationWizardModel::selectionFor(BrowserSource s) {
    const auto it = selections_.find(s);
    if (it != selections_.end()) return it->second;
    return selections_[s] = ImportSourceSelection{};
}

void MigrationWizardModel::setEnabled(BrowserSource s, bool on) {
    selectionFor(s).enabled = on;
    notify();
}

void MigrationWizardModel::setIncludeBookmarks(BrowserSource s, bool on) {
    selectionFor(s).includeBookmarks = on;
    notify();
}

void MigrationWizardModel::setIncludeTabs(BrowserSource s, bool on) {
    selectionFor(s).includeTabs = on;
    notify();
}

void MigrationWizardModel::setProfileDirectory(BrowserSource s, const std::string& directory) {
    auto& selection = selectionFor(s);
    // Choosing the same profile again must not throw away a valid count and read the files once
    // more.
    if (selection.profileDirectory == directory) return;
    // Stored before the recount, because `refreshCounts` takes the profile from the selection.
    selection.profileDirectory = directory;
    refreshCounts(s);
}

void MigrationWizardModel::setUseAI(bool on) {
    useAI_ = on;
    notify();
}

void MigrationWizardModel::setLeaveOutUnreachable(bool on) {
    leaveOutUnreachable_ = on;
    notify();
}

void MigrationWizardModel::setCheckLinks(bool on) {
    checkLinks_ = on;
    notify();
}

void MigrationWizardModel::setTargetMapId(std::optional<std::int64_t> id) {
    targetMapId_ = id;
    notify();
}

void MigrationWizardModel::setNewMapName(std::string name) {
    newMapName_ = std::move(name);
    notify();
}

// ---- detection and counts -------------------------------------------------------------

ImportSourceSelection MigrationWizardModel::defaultSelection(const DetectedBrowser& browser) {
    ImportSourceSelection selection;
    if (!browser.profiles.empty()) selection.profileDirectory = browser.profiles.front().directory;
    return selection;
}

// The pointer leads into `detected_` and is good only until that vector changes, as `load` and
// `reload` both do.
const DetectedBrowser* MigrationWizardModel::detectedFor(BrowserSource s) const {
    const auto it = std::find_if(detected_.begin(), detected_.end(), [s](const DetectedBrowser& b) { return b.source == s; });
    return it == detected_.end() ? nullptr : &*it;
}

void MigrationWizardModel::load() {
    settings_.migrationResumeOnLaunch.set(true);
    detected_ = BrowserDetector::detect(environment_.home);
    // Sources that already have a choice keep it, so loading again does not undo what the user
    // set.
    for (const auto& browser : detected_)
        if (!selections_.count(browser.source)) selections_[browser.source] = defaultSelection(browser);
    const bool liveContent = environment_.hasLiveContentInDefaultMap && environment_.hasLiveContentInDefaultMap();
    // Both conditions are needed: a wizard not seen before still does not count as a first run
    // when the default map has content, and the user then gets to choose the target.
    isFirstRun_ = settings_.migrationWizardState.get() == MigrationWizardState::notSeen && !liveContent;
    // With a target set, `build` merges into that map instead of creating one. An unset target is
    // what means a new map.
    if (isFirstRun_) targetMapId_ = 1;
    recomputeCountsAndLocks();
}

// Each browser found is removed from the list and appended again, so those no longer found move to
// the front. With cards A, B, C and only A and C detected, the order becomes B, A, C.
void MigrationWizardModel::reload() {
    for (auto& browser : BrowserDetector::detect(environment_.home)) {
        const auto source = browser.source;
        detected_.erase(std::remove_if(detected_.begin(), detected_.end(),
                                       [source](const DetectedBrowser& b) { return b.source == source; }),
                        detected_.end());
        if (!selections_.count(source)) selections_[source] = defaultSelection(browser);
        detected_.push_back(std::move(browser));
    }
    recomputeCountsAndLocks();
}

void MigrationWizardModel::applicationActivated() {
    if (screen_ != Screen::sources || detected_.empty()) return;
    const double now = environment_.monotonicNow();
    // The time is stored only when a reload goes ahead, so ignored activations do not lengthen the
    // wait. After a reload at 10.0, one at 11.5 is ignored and one at 12.0 passes, since 2.0 is
    // not less than 2.0. The first activation has nothing to compare with and passes.
    if (lastReloadAt_ && now - *lastReloadAt_ < kReloadThrottleSeconds) return;
    lastReloadAt_ = now;
    reload();
}

void MigrationWizardModel::refreshCounts(BrowserSource s) {
    const auto* browser = detectedFor(s);
    if (!browser) return;
    if (browser->accessLocked) {
        lockedSources_.insert(s);
        notify();
        return;
    }
    const auto profile = profileDirectory(s);
    // One counter serves all sources, so each request gets a number of its own. Two quick profile
    // changes for one source might draw 7 and 8; the answer to 7 then finds 8 stored and is
    // dropped, even if it arrives last.
    const auto generation = ++nextCount_;
    countGeneration_[s] = generation;
    // The old count goes before the listeners are told, or the card would show the previous
    // profile's numbers as if they belonged to the new one.
    counts_.erase(s);
    countingSources_.insert(s);
    notify();
    if (!environment_.readSource) return;
    environment_.readSource(*browser, profile, alive_.guard([this, s, generation](ImportReadResult read) {
        // The lookup inserts 0 for a source that `disappear` has cleared. Requests are numbered
        // from 1, so a late answer cannot match it.
        if (countGeneration_[s] != generation) return;
        countingSources_.erase(s);
        if (read.accessDenied) {
            lockedSources_.insert(s);
        } else {
            // A successful reading is the newest evidence of access and lifts an earlier lock.
            lockedSources_.erase(s);
            counts_[s] = ImportCounts::from(read.items, read.skipped);
            platform::logLine("📥 Import wizard: " + std::string(browserSourceDisplayName(s)) + " counted, " +
                              std::to_string(counts_[s].bookmarks) + " bookmarks and " +
                              std::to_string(counts_[s].tabs) + " tabs");
        }
        // Handled apart from the counts, since a reading can report a problem and still deliver
        // items. An answer without one clears the old message.
        if (read.problem) {
            problems_[s] = *read.problem;
        } else {
            problems_.erase(s);
        }
        notify();
    }));
}

// Locks are settled first because the counting loop below skips locked sources. They are rebuilt
// from nothing, so a source whose access was granted since the last pass is counted again.
void MigrationWizardModel::recomputeCountsAndLocks() {
    lockedSources_.clear();
    for (const auto& browser : detected_)
        if (browser.accessLocked) lockedSources_.insert(browser.source);
    for (const auto& browser : detected_) {
        if (browser.source != BrowserSource::safari || !browser.bookmarksPath) continue;
        // Safari's file is actually read, as detection may not have marked it locked although the
        // content cannot be opened. `refreshCounts` looks only at the detection's own flag, so
        // this lock has to be known before the loop below.
        if (!platform::FileAccess::readWhole(*browser.bookmarksPath).bytes) lockedSources_.insert(BrowserSource::safari);
        break;
    }
    counts_.clear();
    for (const auto& browser : detected_)
        if (!isLocked(browser.source)) refreshCounts(browser.source);
    notify();
}

// `nextCount_` is deliberately left alone: restarting it would let a later request reuse the
// number of one still running.
void MigrationWizardModel::disappear() {
    // Every count now answers to nobody.
    countGeneration_.clear();
}

// ---- the screens ----------------------------------------------------------------------

void MigrationWizardModel::skip() {
    settings_.migrationWizardState.set(MigrationWizardState::completed);
    if (onComplete_) onComplete_();
}

// Leaves the stored wizard state as it is: a successful `build` has already recorded completion,
// while the notice shown without a pipeline has not.
void MigrationWizardModel::finish() {
    if (onComplete_) onComplete_();
}

void MigrationWizardModel::start() {
    if (screen_ != Screen::sources) return;
    const auto mapName = effectiveNewMapName();
    const auto selections = effectiveSelections();
    // Without a pipeline nothing is written, so this path only adds up what was found. Sources
    // still without a count add nothing to the totals.
    if (!environment_.pipeline) {
        int bookmarks = 0;
        int tabs = 0;
        for (const auto& [s, selection] : selections) {
            const auto it = counts_.find(s);
            if (it == counts_.end()) continue;
            if (selection.includeBookmarks) bookmarks += it->second.bookmarks;
            if (selection.includeTabs) tabs += it->second.tabs;
        }
        unfinishedNotice_ = "Ombrel found " + countText(bookmarks, "bookmark", "bookmarks") + " and " +
                            countText(tabs, "open tab", "open tabs") +
                            " to import, but it cannot build a map from them yet: that part of importing "
                            "is not in this version. Nothing was imported and your maps are unchanged.";
        screen_ = Screen::done;
        notify();
        return;
    }
    screen_ = Screen::progress;
    const auto generation = ++prepGeneration_;
    notify();
    auto* pipeline = environment_.pipeline;
    const ImportPreparationOptions options{useAI_, leaveOutUnreachable_, checkLinks_};
    // Selections, browsers, options and target are copied into the coroutine, so changes made to
    // the model during the preparation do not reach it. `this` may be gone after the wait, which
    // is why the token is tested before any member is touched.
    platform::spawn([this, alive = alive_.token(), generation, pipeline, selections, mapName, detected = detected_,
                     options, target = targetMapId_]() -> platform::Task<void> {
        auto preparing = pipeline->prepare(selections, detected, options, mapName, target);
        auto result = co_await preparing;
        if (alive.expired() || prepGeneration_ != generation) co_return;
        prepGeneration_ = 0;
        unreachable_ = std::move(result.unreachable);
        unreachableLeftOut_ = result.unreachableLeftOut;
        // Only the facts `reviewNotes` reads are copied. The plan and the unreachable links have
        // members of their own, and a fresh value keeps notes of an earlier preparation from
        // lingering.
        found_ = ImportPreparation{};
        found_.localKept = result.localKept;
        found_.noConnection = result.noConnection;
        found_.aiUnreachable = result.aiUnreachable;
        found_.plannedByFolders = result.plannedByFolders;
        found_.alreadyInMap = result.alreadyInMap;
        // The order of the cases matters. A refusal returns to the sources with the counts as they
        // were; a plan goes to review; no plan without denied access ends the wizard as completed;
        // denied access returns to the sources and checks the locks again.
        if (result.refusedWhileBusy) {
            screen_ = Screen::sources;
            notify();
        } else if (result.plan) {
            reviewPlan_ = std::move(result.plan);
            screen_ = Screen::review;
            notify();
        } else if (!result.accessDenied) {
            settings_.migrationWizardState.set(MigrationWizardState::completed);
            if (onComplete_) onComplete_();
        } else {
            screen_ = Screen::sources;
            recomputeCountsAndLocks();
        }
    });
}

void MigrationWizardModel::cancelPrep() {
    // The pipeline is told to cancel only while a preparation is awaited; `prepGeneration_` is
    // zero at other times.
    if (prepGeneration_ != 0 && environment_.pipeline) environment_.pipeline->cancel();
    prepGeneration_ = 0;
    screen_ = Screen::sources;
    notify();
}

void MigrationWizardModel::back() {
    if (screen_ != Screen::review) return;
    screen_ = Screen::sources;
    notify();
}

void MigrationWizardModel::build() {
    if (screen_ != Screen::review || !reviewPlan_ || !environment_.pipeline) return;
    auto* pipeline = environment_.pipeline;
    // Set before the screen changes, so that the progress screen opens on the building stage, for
    // which `showsCancel` is false, and not on what the preparation left behind.
    pipeline->progress().begin(ImportProgress::Stage::building, 0);
    screen_ = Screen::progress;
    notify();
    // The wish alone is not enough: the backend must also be able to organize at the moment of
    // building.
    const bool aiOrganized = useAI_ && showsOrganizeWithAI();
    platform::spawn([this, alive = alive_.token(), pipeline, plan = *reviewPlan_, aiOrganized,
                     target = targetMapId_]() -> platform::Task<void> {
        std::optional<ImportOutcome> outcome;
        if (target) {
            auto merging = pipeline->mergeAndPersist(plan, *target, aiOrganized);
            outcome = co_await merging;
        } else {
            auto building = pipeline->buildAndPersist(plan, aiOrganized);
            outcome = co_await building;
        }
        if (alive.expired()) co_return;
        // No outcome means nothing to summarize: the user returns to the sources and the wizard is
        // not marked completed.
        if (!outcome) {
            screen_ = Screen::sources;
            notify();
            co_return;
        }
        if (!aiOrganized) pipeline->reanalyzeUnnamedTopics();
        doneSummary_ = std::move(outcome);
        settings_.migrationWizardState.set(MigrationWizardState::completed);
        screen_ = Screen::done;
        notify();
    });
}

// ---- texts ----------------------------------------------------------------------------

std::string MigrationWizardModel::unreachableText() const {
    if (unreachable_.empty()) return {};
    const bool one = unreachable_.size() == 1;
    std::string text = (one ? "1 link whose site could not be found " : std::to_string(unreachable_.size()) +
                                                                            " links whose site could not be found ");
    if (unreachableLeftOut_) return text + (one ? "was left out:" : "were left out:");
    text += one ? "is kept" : "are kept";
    // The user asked to leave them out, but no site answered at all: the network may be down.
    if (leaveOutUnreachable_) text += ", because no site answered and the network may be down";
    return text + ":";
}

// With 12 links the result has 11 lines: ten entries and "…and 2 more". A URL without a host is
// shown whole, and a title that is missing or equal to the host is not repeated beside it.
std::vector<std::string> MigrationWizardModel::unreachableEntries() const {
    std::vector<std::string> entries;
    for (const auto& item : unreachable_) {
        if (entries.size() == kUnreachableListed) break;
        const std::string host = item.url.host().value_or(item.url.absoluteString());
        entries.push_back(item.title.empty() || item.title == host ? host : item.title + " \u2014 " + host);
    }
    if (unreachable_.size() > kUnreachableListed)
        entries.push_back("\u2026and " + std::to_string(unreachable_.size() - kUnreachableListed) + " more");
    return entries;
}

std::string MigrationWizardModel::reviewHeaderText() const {
    const std::size_t topics = reviewPlan_ ? reviewPlan_->topics.size() : 0;
    if (targetMapId_) {
        std::string name = "the map";
        for (const auto& map : maps())
            if (map.id == *targetMapId_) {
                name = map.name;
                break;
            }
        // Topics that go into existing ones are taken off the number of added topics. A plan of 8
        // with 3 such topics reads as 5 added and pages filed into 3.
        std::size_t intoExisting = 0;
        if (reviewPlan_)
            for (const auto& topic : reviewPlan_->topics) intoExisting += filesIntoExistingTopic(topic) ? 1 : 0;
        // The map keeps what it has: the import only adds.
        std::string text = std::to_string(topics - intoExisting) + " topics will be added to \"" + name + "\"";
        if (intoExisting > 0) text += ", and pages filed into " + std::to_string(intoExisting) + " of its topics";
        return text;
    }
    return std::to_string(topics) + " topics will be created in \"" +
           (reviewPlan_ ? reviewPlan_->mapName : effectiveNewMapName()) + "\"";
}

// A source branch counts only together with a target map; for a new map the same topic is created
// afresh.
bool MigrationWizardModel::filesIntoExistingTopic(const PlanTopic& topic) const {
    return targetMapId_.has_value() && topic.sourceBranchId.has_value();
}

std::vector<std::string> MigrationWizardModel::reviewNotes() const {
    std::vector<std::string> notes;
    if (found_.alreadyInMap > 0)
        notes.push_back(countText(found_.alreadyInMap, "link is", "links are") +
                        " in the map already and " + (found_.alreadyInMap == 1 ? "is" : "are") + " not imported again.");
    // The missing connection covers all links, so the note on local ones would be redundant and is
    // suppressed.
    if (found_.noConnection) {
        notes.push_back("No connection: links are kept without checking");
    } else if (found_.localKept > 0) {
        notes.push_back(countText(found_.localKept, "link", "links") + " on this computer or your local network " +
                        (found_.localKept == 1 ? "is" : "are") + " kept without checking");
    }
    if (found_.aiUnreachable)
        notes.push_back(found_.plannedByFolders ? "The AI could not be reached; topics follow your bookmark folders."
                                                : "The AI could not be reached; topics were made without it.");
    return notes;
}

int MigrationWizardModel::subPageCount(const PlanSubtopic& subtopic) {
    return static_cast<int>(import_plan::pageCount(subtopic));
}

int MigrationWizardModel::pageCount(const PlanTopic& topic) { return static_cast<int>(import_plan::pageCount(topic)); }

std::string MigrationWizardModel::stageTitle(const ImportProgress::State& state) {
    using S = ImportProgress::Stage;
    switch (state.stage) {
        case S::idle:
        case S::fetching: return "Reading your pages\u2026";
        case S::clustering: return "Organizing into topics\u2026";
        case S::summarizing: return "Summarizing\u2026";
        case S::refining: return "Refining the structure\u2026";
        case S::building: return "Building your map\u2026";
        case S::done: return "Done";
    }
    return "";
}

// Fetching moves from 0.05 to 0.45 in proportion to the pages done: 50 of 200 gives 0.05 + 0.4 ×
// 0.25 = 0.15. A total of zero stays at 0.05 and avoids the division. Later stages have fixed
// values that rise in stage order, so the bar does not run backwards from one to the next.
double MigrationWizardModel::overallFraction(const ImportProgress::State& state) {
    using S = ImportProgress::Stage;
    switch (state.stage) {
        case S::idle: return 0.0;
        case S::fetching:
            return state.total >= 1 ? 0.05 + 0.4 * static_cast<double>(state.done) / static_cast<double>(state.total)
                                    : 0.05;
        case S::clustering: return 0.6;
        case S::summarizing: return 0.72;
        case S::refining: return 0.86;
        case S::building: return 0.95;
        case S::done: return 1.0;
    }
    return 0.0;
}

// Stages with nothing to say give a single space, not an empty string, so callers cannot use
// `empty()` to tell; `prunedText` does return a truly empty one.
std::string MigrationWizardModel::detailText(const ImportProgress::State& state) {
    using S = ImportProgress::Stage;
    switch (state.stage) {
        case S::fetching: {
            std::string text = "Reading " + std::to_string(state.done) + "/" + std::to_string(state.total);
            if (!state.host.empty()) text += " \u2014 " + state.host;
            return text;
        }
        case S::clustering:
        case S::summarizing:
        case S::refining: return state.roundActivity.empty() ? " " : state.roundActivity;
        default: return " ";
    }
}

std::string MigrationWizardModel::prunedText(const ImportProgress::State& state) {
    if (state.stage != ImportProgress::Stage::fetching || state.pruned < 1) return "";
    return std::to_string(state.pruned) + " dead link" + (state.pruned == 1 ? "" : "s") + " removed";
}

// Refining and building are left out, so cancelling is no longer offered once the structure is
// being refined.
bool MigrationWizardModel::showsCancel(const ImportProgress::State& state) {
    using S = ImportProgress::Stage;
    return state.stage == S::idle || state.stage == S::fetching || state.stage == S::clustering ||
           state.stage == S::summarizing;
}

// Tests whether a count exists, not its value: a counted zero reads "Bookmarks (0)".
std::string MigrationWizardModel::labeled(const std::string& text, std::optional<int> count) {
    return count ? text + " (" + std::to_string(*count) + ")" : text;
}

// The resume flag, which `load` sets, wins by itself, even with no browser detected or the wizard
// already completed.
bool MigrationWizardModel::shouldOfferAtLaunch(SettingsManager& settings, std::size_t detectedCount) {
    return settings.migrationResumeOnLaunch.get() ||
           (detectedCount > 0 && settings.migrationWizardState.get() != MigrationWizardState::completed);
}

}  // namespace ombrel
