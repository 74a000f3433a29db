/*
 * Holds the state behind the new map and edit map sheets: the fields, the error shown, and which
 * face is up. submit creates or updates the map through the graph and dismisses on success.
 * Deleting takes two steps: requestDelete counts what would go and turns to the confirmation, and
 * only from that face do confirmDelete, deleteEverything and closeAllOpenTopicsInstead act. The
 * default map takes the last two, other maps the first. busy_ blocks a second action while one is
 * running.
 */
#include "App/MapSheetForm.h"

#include "Models/MapNames.h"
#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "ViewModels/BrowserViewModel.h"

#include <algorithm>

namespace ombrel::app {

using platform::logLine;

MapSheetForm::MapSheetForm(Kind kind, MindmapGraph& graph, BrowserViewModel& viewModel, std::function<void()> onDismiss)
    : kind_(kind), graph_(graph), viewModel_(viewModel), onDismiss_(std::move(onDismiss)) {
    if (kind_ != Kind::editMap) return;
    // The id is taken once, so the sheet keeps to this map even if the current map changes while
    // it is open.
    mapId_ = graph_.currentMapId.get();
    if (const auto map = graph_.currentMap()) {
        mapName = map->name;
        selectedPalette = map->colorPalette;
    }
}

bool MapSheetForm::isDefaultMap() const { return kind_ == Kind::editMap && mapId_ == Map::kDefaultMapId; }

// A name of blanks alone trims to nothing and cannot be submitted.
bool MapSheetForm::canSubmit() const { return !busy_ && !map_names::trimmed(mapName).empty(); }

void MapSheetForm::submit() {
    if (busy_) return;
    if (kind_ == Kind::newMap) {
        // A submit reached from inside createMap meets the guard above and returns, so one press
        // cannot make two maps.
        busy_ = true;
        const auto outcome = graph_.createMap(mapName, selectedPalette);
        busy_ = false;
        if (!outcome.mapId) {
            errorMessage_ = outcome.error;
            return;
        }
        errorMessage_.reset();
        // Comes last because the owner may take the form down in this call; no member should be
        // touched after it.
        if (onDismiss_) onDismiss_();
        return;
    }
    const auto outcome = graph_.updateMap(mapId_, mapName, selectedPalette);
    if (!outcome.mapId) {
        // rfind with position 0 is a prefix test: only errors starting with "Failed" go to the
        // log, while any error is shown in the sheet.
        if (outcome.error.rfind("Failed", 0) == 0) logLine("❌ Failed to update map: " + outcome.error);
        errorMessage_ = outcome.error;
        return;
    }
    errorMessage_.reset();
    if (onDismiss_) onDismiss_();
}

void MapSheetForm::requestDelete() {
    const auto& maps = graph_.maps.get();
    const bool known = std::any_of(maps.begin(), maps.end(), [&](const Map& m) { return m.id == mapId_; });
    if (!known) {
        // Nothing can say what would go: nothing goes.
        logLine("⚠️ EditMapView: Failed to load delete info: map " + std::to_string(mapId_) + " not found");
        errorMessage_ = "This map can no longer be found";
        return;
    }
    const auto [topics, pages] = graph_.liveCounts(mapId_);
    branchCount_ = topics;
    pageCount_ = pages;
    // An empty default map has nothing to delete, so the sheet just closes. Any other map, even an
    // empty one, still asks first.
    if (isDefaultMap() && topics == 0 && pages == 0) {
        if (onDismiss_) onDismiss_();
        return;
    }
    errorMessage_.reset();
    face_ = Face::deleteConfirmation;
}

void MapSheetForm::cancelDelete() {
    face_ = Face::form;
    errorMessage_.reset();
}

void MapSheetForm::confirmDelete() {
    if (busy_ || isDefaultMap() || face_ != Face::deleteConfirmation) return;
    busy_ = true;
    errorMessage_.reset();
    // Copied for the callback, so the log line names the map as it was when the deletion began,
    // whatever the field holds by then.
    const std::string name = mapName;
    const std::int64_t id = mapId_;
    const bool started = viewModel_.maps().deleteMap(id, [alive = alive_, this, name, id](const std::string& error) {
        // The callback may come after the sheet has gone, so the shared flag is tested before any
        // member is touched.
        if (!*alive) return;
        busy_ = false;
        // An empty error means success. On failure the confirmation stays up with busy_ already
        // cleared, so the user can try again, and onChange tells the view to show the error.
        if (!error.empty()) {
            logLine("❌ Failed to delete map: " + error);
            errorMessage_ = "Failed to delete map: " + error;
            if (onChange) onChange();
            return;
        }
        logLine("🗺️ Deleted map: " + name + " (id=" + std::to_string(id) + ")");
        if (onDismiss_) onDismiss_();
    });
    // The deletion was refused at once, so the form is unlocked here.
    if (!started) {
        busy_ = false;
        errorMessage_ = "Failed to delete map: this map cannot be deleted";
    }
}

void MapSheetForm::deleteEverything() {
    // Only from the confirmation, which says what goes.
    if (!isDefaultMap() || busy_ || face_ != Face::deleteConfirmation) return;
    // resetDefaultMap takes no id, which is why the guard above lets only the default map through.
    viewModel_.maps().resetDefaultMap();
    if (onDismiss_) onDismiss_();
}

void MapSheetForm::closeAllOpenTopicsInstead() {
    if (!isDefaultMap() || busy_ || face_ != Face::deleteConfirmation) return;
    viewModel_.maps().closeAllOpenTopics(mapId_);
    if (onDismiss_) onDismiss_();
}

std::string MapSheetForm::confirmationTitle() const { return isDefaultMap() ? "Delete Default Map?" : "Delete Map?"; }

std::string MapSheetForm::countUnit(std::int64_t count, const std::string& singular) {
    // Zero takes the plural: with "topic", 0 gives "topics" and 1 gives "topic". The singular must
    // be a word that simply adds an s.
    return count == 1 ? singular : singular + "s";
}

}  // namespace ombrel::app
