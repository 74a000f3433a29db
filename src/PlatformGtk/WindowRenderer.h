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
    cairo,           ///< drawn with Cairo on the processor, the toolkit's GL off
};

/// GL emulated on the processor draws the window's chrome and the map several times
/// slower than Cairo does (every frame is redrawn whole through a software GPU), and
/// setting it up delays the window's first frame: without hardware GL, Cairo draws.
WindowRenderer chooseWindowRenderer(const DisplayGraphics& graphics);

/// Reads what the display the toolkit is about to open offers, before it opens it: on
/// an X server, one connection of its own and three queries; on Wayland, nothing.
DisplayGraphics probeDisplayGraphics();

/// Before the toolkit starts (and before any thread does): probes, chooses, and with
/// Cairo switches the toolkit's GL off (GDK_DEBUG gains "gl-disable"). The toolkit
/// would otherwise set GL up when it opens the display, a fifth of a second of
/// software rasterizer, only to pick the windows' visual; the web engine then paints
/// pages on the processor, as on any display without GL, instead of compositing them
/// through the software GPU. The engine is also told not to look for GPU buffers to
/// show pages in (WEBKIT_DISABLE_DMABUF_RENDERER, unless the user set it), which needs
/// the toolkit's GL: its first context would start the software GL driver to find that
/// out. The engine's own processes inherit the settings; apps the program opens get
/// the user's (`launchContextForApps`). Returns the choice.
WindowRenderer prepareWindowRenderer();

/// Once the display is open, before any window is realised: names the prepared
/// renderer on the display and says why in the log.
void usePreparedWindowRenderer(GdkDisplay* display);

/// Names the renderer on the display for windows realised from now on (the toolkit
/// looks there before its own choice). Main thread only.
void useWindowRenderer(GdkDisplay* display, WindowRenderer renderer);

/// A launch context for opening other apps with the user's own GDK_DEBUG and engine settings.
GAppLaunchContext* launchContextForApps();

}  // namespace ombrel::platform::gtk
