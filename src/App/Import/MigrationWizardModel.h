#pragma once

#include "Platform/Date.h"
#include "Platform/LifetimeGuard.h"
#include "Models/BrowserDetectorHome.h"
#include "Models/DetectedBrowser.h"
#include "Models/ImportPreparation.h"
#include "Models/ImportProgress.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sigc++/signal.h>

namespace ombrel {

class ImportPipeline;
class SettingsManager;

/// The browser-import wizard without a display: the browsers found, the user's choice
/// per source, the counts and locks the source cards show, the selection handed to the
/// import, and the four screens (sources, progress, review, done) with the preparation
/// and building that move between them. Main thread only; `changed` fires after every
/// change of what the wizard shows.
///
/// The stored choice of a source is the user's wish and is never changed by counts or
/// locks; what a checkbox shows and what the import receives is that wish limited by
/// what the source holds.
class MigrationWizardModel {
public:
    enum class Screen { sources, progress, review, done };

    struct MapChoice {
        std::int64_t id = 0;
        std::string name;
    };

    /// What the wizard reaches outside itself.
    struct Environment {
        BrowserDetector::Home home;
        /// The maps of the graph, in its order (the target picker's entries).
        std::function<std::vector<MapChoice>()> maps;
        /// Whether the default map (id 1) holds a live topic.
        std::function<bool()> hasLiveContentInDefaultMap;
        /// Whether the AI backend in use can organise (the full capability).
        std::function<bool()> hasFullAIBackend;
        /// Reads one source off the main thread and answers on it; none:
        /// `ImportReadWorker::read`.
        std::function<void(DetectedBrowser, std::optional<std::string>, std::function<void(ImportReadResult)>)>
            readSource;
        /// Turns the chosen links into a map; none: the import cannot finish yet.
        ImportPipeline* pipeline = nullptr;
        std::function<Date()> now = [] { return Date::now(); };
        /// Seconds on a clock that only goes forward (re-detection's throttle).
        std::function<double()> monotonicNow;
    };

    MigrationWizardModel(SettingsManager& settings, std::function<void()> onComplete, Environment environment);

    sigc::signal<void()> changed;

    // ---- state ------------------------------------------------------------------------
    Screen screen() const { return screen_; }
    const std::vector<DetectedBrowser>& detected() const { return detected_; }
    const std::map<BrowserSource, ImportSourceSelection>& selections() const { return selections_; }
    const std::set<BrowserSource>& lockedSources() const { return lockedSources_; }
    const std::map<BrowserSource, ImportCounts>& counts() const { return counts_; }
    const std::set<BrowserSource>& countingSources() const { return countingSources_; }
    /// A damaged file's message per source, from its last count.
    const std::map<BrowserSource, std::string>& problems() const { return problems_; }
    bool useAI() const { return useAI_; }
    /// "Leave out links whose site can't be found" (off: they are kept and listed).
    bool leaveOutUnreachable() const { return leaveOutUnreachable_; }
    /// "Check each link first" (off: no link is fetched, every one is kept).
    bool checkLinks() const { return checkLinks_; }
    /// The last preparation's links whose site could not be found, for the review.
    const std::vector<ImportedItem>& unreachable() const { return unreachable_; }
    std::optional<std::int64_t> targetMapId() const { return targetMapId_; }
    bool isFirstRun() const { return isFirstRun_; }
    const std::string& newMapName() const { return newMapName_; }
    const std::optional<ImportPlan>& reviewPlan() const { return reviewPlan_; }
    const std::optional<ImportOutcome>& doneSummary() const { return doneSummary_; }
    /// Shown by the done screen when there is no way yet to build the map.
    const std::optional<std::string>& unfinishedNotice() const { return unfinishedNotice_; }
    ImportProgress* progress() const;

    // ---- what the sources screen shows -------------------------------------------------
    bool showsOrganizeWithAI() const;
    bool showsTargetRow() const;
    bool showsNameRow() const { return showsTargetRow() && !targetMapId_; }
    std::vector<MapChoice> maps() const;
    /// "Imported " and today's date ("Imported Mar 5").
    std::string defaultMapName() const;
    std::string effectiveNewMapName() const;

    bool isLocked(BrowserSource s) const { return lockedSources_.count(s) > 0; }
    bool isEmpty(BrowserSource s) const;
    bool bookmarksAvailable(BrowserSource s) const;
    bool tabsAvailable(BrowserSource s) const;
    bool enabledShown(BrowserSource s) const;
    bool bookmarksShown(BrowserSource s) const;
    bool tabsShown(BrowserSource s) const;
    std::optional<std::string> profileDirectory(BrowserSource s) const;
    std::map<BrowserSource, ImportSourceSelection> effectiveSelections() const;
    bool anyImportableSource() const;
    bool importEnabled() const { return !detected_.empty() && anyImportableSource(); }

    // ---- the user's changes ------------------------------------------------------------
    void setEnabled(BrowserSource s, bool on);
    void setIncludeBookmarks(BrowserSource s, bool on);
    void setIncludeTabs(BrowserSource s, bool on);
    /// Recounts the source for the new profile.
    void setProfileDirectory(BrowserSource s, const std::string& directory);
    void setUseAI(bool on);
    void setLeaveOutUnreachable(bool on);
    void setCheckLinks(bool on);
    void setTargetMapId(std::optional<std::int64_t> id);
    void setNewMapName(std::string name);

    // ---- operations --------------------------------------------------------------------
    /// Shown: detects the browsers, gives each a default choice, decides a first run
    /// and counts every source.
    void load();
    /// Detects again, keeping the user's choices (a browser no longer found keeps its card).
    void reload();
    /// The application became active again (the user may have changed a folder's
    /// permissions): detects again, at most once in two seconds, on the sources screen.
    void applicationActivated();
    void refreshCounts(BrowserSource s);
    void recomputeCountsAndLocks();
    /// "Skip for now": the wizard is not offered again at launch.
    void skip();
    /// "Import".
    void start();
    /// The progress screen's "Cancel".
    void cancelPrep();
    /// The review screen's "Back".
    void back();
    /// The review screen's "Create Map".
    void build();
    /// The done screen's "Done".
    void finish();
    /// The wizard leaves the screen: running counts are dropped.
    void disappear();

    // ---- texts -------------------------------------------------------------------------
    /// What an import brings, under the wizard's title.
    static constexpr const char* kSubtitle =
        "Bring your bookmarks, and Firefox's open tabs, into a map. History is not imported.";
    std::string reviewHeaderText() const;
    /// Whether a topic of the plan on review goes into a topic the map has already.
    bool filesIntoExistingTopic(const PlanTopic& topic) const;
    /// The review's notes on what the preparation found, in order: the links already in
    /// the map, the links kept unchecked (local ones, or all for want of a connection) and
    /// the AI that could not be reached. Empty when there is nothing to say.
    std::vector<std::string> reviewNotes() const;
    /// What the review says of the links whose site could not be found ("3 links whose
    /// site could not be found are kept:"); empty when there were none.
    std::string unreachableText() const;
    /// The first of those links, one line each ("Title — host"), then "…and N more".
    std::vector<std::string> unreachableEntries() const;
    /// How many of those links the review lists by name.
    static constexpr std::size_t kUnreachableListed = 10;
    static int pageCount(const PlanTopic& topic);
    static int subPageCount(const PlanSubtopic& subtopic);
    static std::string stageTitle(const ImportProgress::State& state);
    static double overallFraction(const ImportProgress::State& state);
    static std::string detailText(const ImportProgress::State& state);
    /// "2 dead links removed" while fetching with some pruned; else empty.
    static std::string prunedText(const ImportProgress::State& state);
    static bool showsCancel(const ImportProgress::State& state);
    /// "Bookmarks (128)", or "Bookmarks" while the source has no counts.
    static std::string labeled(const std::string& text, std::optional<int> count);

    /// The rule for offering the wizard at launch: when it was open as the program
    /// quit, or when a browser was detected and the wizard is not completed.
    static bool shouldOfferAtLaunch(SettingsManager& settings, std::size_t detectedCount);

    /// Detects the other browsers in `home` on the import's own thread and hands their
    /// number to `onMain` on the main thread.
    static void countBrowsersInBackground(BrowserDetector::Home home, std::function<void(std::size_t)> onMain);

private:
    void notify() { changed.emit(); }
    ImportSourceSelection& selectionFor(BrowserSource s);
    static ImportSourceSelection defaultSelection(const DetectedBrowser& browser);
    const DetectedBrowser* detectedFor(BrowserSource s) const;

    SettingsManager& settings_;
    std::function<void()> onComplete_;
    Environment environment_;

    Screen screen_ = Screen::sources;
    std::vector<DetectedBrowser> detected_;
    std::map<BrowserSource, ImportSourceSelection> selections_;
    bool useAI_ = true;
    bool leaveOutUnreachable_ = false;
    bool checkLinks_ = true;
    std::vector<ImportedItem> unreachable_;
    /// What the last preparation found besides its plan (`reviewNotes`).
    ImportPreparation found_;
    bool unreachableLeftOut_ = false;
    std::set<BrowserSource> lockedSources_;
    std::optional<std::int64_t> targetMapId_;
    bool isFirstRun_ = false;
    std::map<BrowserSource, ImportCounts> counts_;
    std::map<BrowserSource, std::string> problems_;
    std::set<BrowserSource> countingSources_;
    /// The count each source waits for; an answer of an older one is dropped.
    std::map<BrowserSource, std::uint64_t> countGeneration_;
    std::uint64_t nextCount_ = 0;
    std::optional<double> lastReloadAt_;
    std::optional<ImportPlan> reviewPlan_;
    std::optional<ImportOutcome> doneSummary_;
    std::optional<std::string> unfinishedNotice_;
    /// The preparation whose answer is awaited (0: none).
    std::uint64_t prepGeneration_ = 0;
    std::string newMapName_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
