/*
 * Presents the import wizard's model to a view as plain texts, flags and ids, and passes the
 * user's changes back to that model. The class holds nothing but the model, so a getter works out
 * its answer from the model's state at the moment of the call. A view therefore listens through
 * `onChange` and `onProgress`, then asks the getters again. Choices that concern display alone,
 * such as label wording, which status wins and fallbacks when data is absent, are made here, while
 * the wizard's rules are asked of the model.
 */
#include "App/Import/MigrationWizardScreens.h"

#include "App/Import/MigrationWizardModel.h"
#include "App/MigrationWizardEnvironment.h"
#include "Models/BrowserSource.h"

#include <utility>

namespace ombrel::app {

namespace {

// Gives null when the source is not in the detected list. The pointer is borrowed from that list,
// so use it at once and do not keep it past a new detection.
const DetectedBrowser* detectedSource(const MigrationWizardModel& model, BrowserSource source) {
    for (const auto& browser : model.detected())
        if (browser.source == source) return &browser;
    return nullptr;
}

}  // namespace

// Takes ownership of the model, which must not be null: the methods below dereference it without a
// check.
MigrationWizardScreens::MigrationWizardScreens(std::unique_ptr<MigrationWizardModel> model)
    : model_(std::move(model)) {}

// Defined here because the header only forward-declares `MigrationWizardModel`, and
// `std::unique_ptr` needs the complete type to delete it.
MigrationWizardScreens::~MigrationWizardScreens() = default;

std::unique_ptr<MigrationWizardScreens> MigrationWizardScreens::forWindow(
    BrowserWindowModel& window, SettingsManager& settings, std::function<void()> onComplete,
    const HeldRecord<BrowserDetector::Home>& home, ImportPipeline* pipeline) {
    // The window, home and pipeline reach the model only through the environment built from them;
    // the settings and the completion callback are given to it directly.
    return std::make_unique<MigrationWizardScreens>(std::make_unique<MigrationWizardModel>(
        settings, std::move(onComplete), migrationWizardEnvironment(window, home, pipeline)));
}

// A `sigc::connection` does not disconnect when it is destroyed, so the caller must disconnect it
// before anything `then` refers to goes away.
sigc::connection MigrationWizardScreens::onChange(std::function<void()> then) {
    return model_->changed.connect(std::move(then));
}

sigc::connection MigrationWizardScreens::onProgress(std::function<void()> then) {
    auto* progress = model_->progress();
    // Without a progress object there is nothing to listen to, and the empty connection returned
    // will not call `then`. The call is not retried later, so connect again once the model has a
    // progress object.
    if (!progress) return {};
    // The new state is dropped on purpose of the signature: `then` takes no argument, and a
    // listener reads the state through `progress()`.
    return progress->state.changed().connect([then = std::move(then)](const ImportProgress::State&) { then(); });
}

MigrationWizardScreens::Screen MigrationWizardScreens::screen() const {
    switch (model_->screen()) {
        case MigrationWizardModel::Screen::sources: return Screen::sources;
        case MigrationWizardModel::Screen::progress: return Screen::progress;
        case MigrationWizardModel::Screen::review: return Screen::review;
        case MigrationWizardModel::Screen::done: return Screen::done;
    }
    // Reached only by a value that none of the cases matched; the first screen is the fallback.
    return Screen::sources;
}

const char* MigrationWizardScreens::subtitle() { return MigrationWizardModel::kSubtitle; }

std::vector<BrowserSource> MigrationWizardScreens::sources() const {
    std::vector<BrowserSource> sources;
    for (const auto& browser : model_->detected()) sources.push_back(browser.source);
    return sources;
}

// Cards come in the order of the detected list, the same order `sources()` gives, so the two can
// be matched by position.
std::vector<MigrationWizardScreens::SourceCard> MigrationWizardScreens::sourceCards() const {
    std::vector<SourceCard> cards;
    for (const auto& browser : model_->detected()) {
        // The initializers follow the field order of `SourceCard`; the negated Chromium test fills
        // `readsTabs`.
        SourceCard card{browser.source, std::string(browserSourceDisplayName(browser.source)),
                        !isChromium(browser.source), {}, {}};
        // With a single profile there is nothing to choose, so both lists stay empty. Otherwise
        // they grow in step: entry i of the names and entry i of the directories are the same
        // profile.
        if (browser.profiles.size() >= 2)
            for (const auto& profile : browser.profiles) {
                card.profileNames.push_back(profile.displayName);
                card.profileDirectories.push_back(profile.directory);
            }
        cards.push_back(std::move(card));
    }
    return cards;
}

MigrationWizardScreens::SourceCardState MigrationWizardScreens::cardState(BrowserSource s) const {
    const auto& model = *model_;
    SourceCardState shown;
    const auto counts = model.counts().find(s);
    // Keeps "no count yet" apart from "counted, and found none": the label gets no number in the
    // first case and 0 in the second.
    const bool counted = counts != model.counts().end();
    const bool locked = model.isLocked(s);
    shown.enabled = model.enabledShown(s);
    // The switch can't be used for a source that is locked or has nothing to import, whatever its
    // shown value is.
    shown.enabledSensitive = !locked && !model.isEmpty(s);
    shown.bookmarksLabel = MigrationWizardModel::labeled(
        "Bookmarks", counted ? std::optional<int>(counts->second.bookmarks) : std::nullopt);
    shown.bookmarks = model.bookmarksShown(s);
    shown.bookmarksSensitive = model.bookmarksAvailable(s);
    // For the Chromium family `tabs` and `tabsSensitive` keep their default of false, in line with
    // `setIncludeTabs`, which ignores these sources.
    if (isChromium(s)) {
        shown.tabsLabel = "Tabs (n/a)";
    } else {
        shown.tabsLabel =
            MigrationWizardModel::labeled("Tabs", counted ? std::optional<int>(counts->second.tabs) : std::nullopt);
        shown.tabs = model.tabsShown(s);
        shown.tabsSensitive = model.tabsAvailable(s);
    }
    shown.locked = locked;
    // The order sets the priority: a lock hides a running count, and a running count hides the
    // skipped number of the last one. A source with 3 skipped links shows "3 skipped" only when it
    // is neither locked nor being counted.
    if (locked)
        shown.status = "Can't be read";
    else if (model.countingSources().count(s))
        shown.status = "counting\u2026";
    else if (counted && counts->second.skipped > 0)
        shown.status = std::to_string(counts->second.skipped) + " skipped";
    if (counted && counts->second.skipped > 0 && !locked)
        shown.statusTooltip =
            "Links that are not web pages (bookmarklets, local files, the browser's own pages) are not imported.";
    // Kept apart from the status, so a card can show both.
    if (const auto problem = model.problems().find(s); problem != model.problems().end())
        shown.problem = problem->second;
    const auto* browser = detectedSource(model, s);
    const auto chosen = model.profileDirectory(s);
    // The index counts in the browser's own profile list, which `sourceCards` copies in the same
    // order. It stays unset when the source is not detected, no profile is chosen, or the chosen
    // directory is not in the list.
    if (browser && chosen)
        for (std::size_t i = 0; i < browser->profiles.size(); ++i)
            if (browser->profiles[i].directory == *chosen) shown.profileIndex = i;
    return shown;
}

bool MigrationWizardScreens::showsLockBanner() const { return !model_->lockedSources().empty(); }
bool MigrationWizardScreens::noBrowserFound() const { return model_->detected().empty(); }
bool MigrationWizardScreens::showsOrganizeWithAI() const { return model_->showsOrganizeWithAI(); }
bool MigrationWizardScreens::useAI() const { return model_->useAI(); }
bool MigrationWizardScreens::checkLinks() const { return model_->checkLinks(); }
bool MigrationWizardScreens::leaveOutUnreachable() const { return model_->leaveOutUnreachable(); }
bool MigrationWizardScreens::showsTargetRow() const { return model_->showsTargetRow(); }

std::vector<MigrationWizardScreens::TargetEntry> MigrationWizardScreens::targetEntries() const {
    // "New Map" takes place 0 with no id, so the map at place n of the model's list is entry n +
    // 1: three maps give four entries.
    std::vector<TargetEntry> entries{{std::nullopt, "New Map"}};
    for (const auto& map : model_->maps()) entries.push_back({map.id, map.name});
    return entries;
}

// No value corresponds to the "New Map" entry of `targetEntries`.
std::optional<std::int64_t> MigrationWizardScreens::targetMapId() const { return model_->targetMapId(); }
bool MigrationWizardScreens::showsNameRow() const { return model_->showsNameRow(); }
std::string MigrationWizardScreens::defaultMapName() const { return model_->defaultMapName(); }
std::string MigrationWizardScreens::newMapName() const { return model_->newMapName(); }
bool MigrationWizardScreens::importEnabled() const { return model_->importEnabled(); }

MigrationWizardScreens::ProgressShown MigrationWizardScreens::progress() const {
    // One copy of the state feeds all the fields below, so they agree with each other. A default
    // state stands in when the model has no progress object, which makes this callable at any
    // time.
    const auto state = model_->progress() ? model_->progress()->state.get() : ImportProgress::State{};
    return {MigrationWizardModel::stageTitle(state), MigrationWizardModel::overallFraction(state),
            MigrationWizardModel::detailText(state), MigrationWizardModel::prunedText(state),
            MigrationWizardModel::showsCancel(state)};
}

std::string MigrationWizardScreens::reviewHeaderText() const { return model_->reviewHeaderText(); }

std::vector<MigrationWizardScreens::ReviewTopic> MigrationWizardScreens::reviewTopics() const {
    std::vector<ReviewTopic> topics;
    // Without a plan to review, the list is empty.
    if (const auto& plan = model_->reviewPlan())
        for (const auto& topic : plan->topics) {
            const int pages = MigrationWizardModel::pageCount(topic);
            // Only exactly 1 takes the singular, so an empty topic reads "0 pages".
            topics.push_back({topic.name, model_->filesIntoExistingTopic(topic),
                              std::to_string(pages) + (pages == 1 ? " page" : " pages")});
        }
    return topics;
}

std::vector<std::string> MigrationWizardScreens::reviewNotes() const { return model_->reviewNotes(); }
std::string MigrationWizardScreens::unreachableText() const { return model_->unreachableText(); }
std::vector<std::string> MigrationWizardScreens::unreachableEntries() const { return model_->unreachableEntries(); }

// Tests the same notice that `doneText` looks at first, so a warning always comes with the notice
// as its text.
bool MigrationWizardScreens::doneWarns() const { return model_->unfinishedNotice().has_value(); }

// The unfinished notice wins over the summary, since both could be present. With no notice, 5
// topics in a map named Reading give: Imported 5 topics into "Reading". With neither, a plain
// "Done." remains.
std::string MigrationWizardScreens::doneText() const {
    if (const auto& notice = model_->unfinishedNotice()) return *notice;
    if (const auto& summary = model_->doneSummary())
        return "Imported " + std::to_string(summary->topicCount) + " topics into \"" + summary->mapName + "\".";
    return "Done.";
}

void MigrationWizardScreens::setEnabled(BrowserSource source, bool on) { model_->setEnabled(source, on); }
void MigrationWizardScreens::setIncludeBookmarks(BrowserSource source, bool on) {
    model_->setIncludeBookmarks(source, on);
}
void MigrationWizardScreens::setIncludeTabs(BrowserSource source, bool on) {
    // The check is repeated here so that a stray change from a view can't reach the model for a
    // source whose card shows no usable tabs switch.
    if (!isChromium(source)) model_->setIncludeTabs(source, on);
}
void MigrationWizardScreens::setProfileDirectory(BrowserSource source, const std::string& directory) {
    model_->setProfileDirectory(source, directory);
}
void MigrationWizardScreens::setUseAI(bool on) { model_->setUseAI(on); }
void MigrationWizardScreens::setCheckLinks(bool on) { model_->setCheckLinks(on); }
void MigrationWizardScreens::setLeaveOutUnreachable(bool on) { model_->setLeaveOutUnreachable(on); }
void MigrationWizardScreens::setTargetMapId(std::optional<std::int64_t> id) { model_->setTargetMapId(id); }
void MigrationWizardScreens::setNewMapName(std::string name) { model_->setNewMapName(std::move(name)); }

// These steps report neither success nor failure to the caller; their outcome is seen by asking
// the getters again.
void MigrationWizardScreens::load() { model_->load(); }
void MigrationWizardScreens::applicationActivated() { model_->applicationActivated(); }
void MigrationWizardScreens::skip() { model_->skip(); }
void MigrationWizardScreens::start() { model_->start(); }
void MigrationWizardScreens::cancelPrep() { model_->cancelPrep(); }
void MigrationWizardScreens::back() { model_->back(); }
void MigrationWizardScreens::build() { model_->build(); }
void MigrationWizardScreens::finish() { model_->finish(); }
void MigrationWizardScreens::disappear() { model_->disappear(); }

void countBrowsersForImportOffer(const HeldRecord<BrowserDetector::Home>& home, std::function<void(std::size_t)> done) {
    // An empty record is replaced by the current home before the count is started. No wizard
    // object is needed, as the model's counting function is static.
    MigrationWizardModel::countBrowsersInBackground(home ? *home : BrowserDetector::Home::current(), std::move(done));
}

}  // namespace ombrel::app
