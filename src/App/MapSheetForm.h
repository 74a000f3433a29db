#pragma once

#include "Platform/ColorPalette.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ombrel {

class BrowserViewModel;
class MindmapGraph;

namespace app {

/// The state and actions of the two map sheets: "New Map" (a name and a palette) and
/// "Edit Map" (rename, recolour, or delete the map that was current when it opened,
/// always through a confirmation that names what goes). The window draws it and sends
/// the clicks here; `onDismiss` closes the sheet. Main thread only.
class MapSheetForm {
public:
    enum class Kind { newMap, editMap };
    enum class Face { form, deleteConfirmation };

    /// A sheet of `kind`; an edit sheet edits `graph`'s current map.
    MapSheetForm(Kind kind, MindmapGraph& graph, BrowserViewModel& viewModel, std::function<void()> onDismiss);

    Kind kind() const { return kind_; }
    std::int64_t mapId() const { return mapId_; }
    bool isDefaultMap() const;
    Face face() const { return face_; }

    std::string mapName;
    ColorPalette selectedPalette = ColorPalette::defaultPalette;
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    /// A write or a deletion is under way (its button is disabled).
    bool isBusy() const { return busy_; }
    /// "Create" / "Save" may be pressed: a name that is not blank, nothing under way.
    bool canSubmit() const;
    std::int64_t branchCount() const { return branchCount_; }
    std::int64_t pageCount() const { return pageCount_; }

    /// "Create" (new map) or "Save" (edit); Return in the name field too.
    void submit();
    /// "Delete Map": counts what the map holds and shows the confirmation. An empty
    /// default map has nothing to delete: the sheet just closes.
    void requestDelete();
    /// "Cancel" on the confirmation: back to the form, message cleared.
    void cancelDelete();
    /// "Delete" on the confirmation of a map other than the default one. The sheet
    /// stays (busy) until the database has removed the map, then closes; a failure
    /// shows "Failed to delete map: …" on the confirmation.
    void confirmDelete();
    /// "Delete Everything" (default map): empties it for good, then closes; only on the
    /// confirmation.
    void deleteEverything();
    /// "Close All Open Topics Instead" (default map), then closes; only on the
    /// confirmation.
    void closeAllOpenTopicsInstead();
    /// Runs whenever the state changes outside a click (a deletion that ended).
    std::function<void()> onChange;

    /// The confirmation's texts.
    std::string confirmationTitle() const;
    static std::string countUnit(std::int64_t count, const std::string& singular);

private:
    Kind kind_;
    MindmapGraph& graph_;
    BrowserViewModel& viewModel_;
    std::function<void()> onDismiss_;
    std::int64_t mapId_ = 0;
    Face face_ = Face::form;
    std::optional<std::string> errorMessage_;
    bool busy_ = false;
    std::int64_t branchCount_ = 0;
    std::int64_t pageCount_ = 0;
    /// Cleared when the form goes, so a late answer of the database does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    ~MapSheetForm() { *alive_ = false; }
    MapSheetForm(const MapSheetForm&) = delete;
    MapSheetForm& operator=(const MapSheetForm&) = delete;
};

}  // namespace app
}  // namespace ombrel
