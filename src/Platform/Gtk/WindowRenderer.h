#pragma once

#include <gdk/gdk.h>

#include <string>

namespace ombrel::platform::gtk {

/// What a display offers for drawing windows, as far as the choice of renderer goes.
struct DisplayGraphics {
    /// GSK_RENDERER names a renderer: the toolkit follows it.
    bool rendererChosenByUser = false;
    /// LIBGL_ALWAYS_SOFTWARE: GL runs on the processor whatever the hardware.
    bool softwareGLForced = false;
    bool isX11 = false;
    /// The X server lets clients render with the graphics hardware (DRI2, DRI3 or
    /// NVIDIA's own GLX). Without it, as in Xvfb, VNC and most remote desktops, GL
    /// is Mesa's software rasterizer.
    bool x11DirectRendering = false;
};

/// Which of the toolkit's renderers draws the program's windows.
enum class WindowRenderer {
    toolkitDefault,  ///< GL where the toolkit finds it
    cairo,           ///< drawn with Cairo on the processor
};

/// GL emulated on the processor draws the window's chrome and the map several times
/// slower than Cairo does (every frame is redrawn whole through a software GPU), and
/// setting it up delays the window's first frame: without hardware GL, Cairo draws.
WindowRenderer chooseWindowRenderer(const DisplayGraphics& graphics);

/// Reads what the display offers (one round trip to an X server; nothing on Wayland).
DisplayGraphics probeDisplayGraphics(GdkDisplay* display);

/// Makes windows of the display realised from now on use the renderer, and says why
/// in the log when it is not the toolkit's default. Main thread only.
void useWindowRenderer(GdkDisplay* display, WindowRenderer renderer, const std::string& why);

/// The choice for the display, applied: probe, choose, use. Returns what was chosen.
WindowRenderer chooseAndUseWindowRenderer(GdkDisplay* display);

}  // namespace ombrel::platform::gtk
