#pragma once

#include "Views/App/OverlayPromptCard.h"

namespace ombrel::app {

/// The "New Map" and "Edit Map" sheets (with the edit sheet's delete confirmation) as
/// cards over the window. Their state and actions are `MapSheetForm`'s, which the card
/// keeps alive as long as it is shown.
class MapSheetCard {
public:
    /// The sheet of `layer` (`newMapSheet` or `editMapSheet`); none without a map graph.
    static OverlayPromptCard make(BrowserWindowModel& model, OverlayLayer layer);
};

}  // namespace ombrel::app
