#pragma once

typedef struct _GtkWindow GtkWindow;

namespace ombrel {

/// Gives a window the web-view parking lot's host (once per window): the host sits
/// over the window's content, invisible, so parked views stay mapped and loaded.
void installParkingLot(GtkWindow* window);

}  // namespace ombrel
