/*
 * Picks between the toolkit's own renderer and Cairo for a display, and applies the choice.
 * `probeDisplayGraphics` gathers facts from the environment and the X server,
 * `chooseWindowRenderer` decides from those facts alone, and `useWindowRenderer` stores the result
 * on the display. The choice has to be applied before a window is realised to affect it.
 */
#include "Platform/Gtk/WindowRenderer.h"

#include "Platform/Log.h"

#include <cstdlib>
#include <cstring>

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#endif

namespace ombrel::platform::gtk {

namespace {

// Unset, empty, "0" and "false" count as off. The comparison is exact, so "FALSE" or "no" counts
// as on.
bool environmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value && std::strcmp(value, "0") != 0 && std::strcmp(value, "false") != 0;
}

}  // namespace

WindowRenderer chooseWindowRenderer(const DisplayGraphics& graphics) {
    // Checked first, so a named renderer wins even when software GL is forced. The X11 test comes
    // last and leaves other displays on the default.
    if (graphics.rendererChosenByUser) return WindowRenderer::toolkitDefault;
    if (graphics.softwareGLForced) return WindowRenderer::cairo;
    if (graphics.isX11 && !graphics.x11DirectRendering) return WindowRenderer::cairo;
    return WindowRenderer::toolkitDefault;
}

DisplayGraphics probeDisplayGraphics(GdkDisplay* display) {
    DisplayGraphics graphics;
    const char* chosen = std::getenv("GSK_RENDERER");
    graphics.rendererChosenByUser = chosen && *chosen;
    graphics.softwareGLForced = environmentSet("LIBGL_ALWAYS_SOFTWARE");
#ifdef GDK_WINDOWING_X11
    if (display && GDK_IS_X11_DISPLAY(display)) {
        graphics.isX11 = true;
        Display* x = gdk_x11_display_get_xdisplay(display);
        int opcode = 0, event = 0, error = 0;
        // One of these extensions is enough. The three numbers must be passed to the query but are
        // not used.
        for (const char* extension : {"DRI3", "DRI2", "NV-GLX"})
            if (XQueryExtension(x, extension, &opcode, &event, &error)) {
                graphics.x11DirectRendering = true;
                break;
            }
    }
#else
    (void)display;
#endif
    return graphics;
}

void useWindowRenderer(GdkDisplay* display, WindowRenderer renderer, const std::string& why) {
    if (!display) return;
    // The toolkit looks for a renderer named on the display before its own choice.
    if (renderer == WindowRenderer::cairo) {
        // The display owns the copied string and frees it with `g_free` when the entry is replaced
        // or the display goes.
        g_object_set_data_full(G_OBJECT(display), "gsk-renderer", g_strdup("cairo"), g_free);
        logLine("🖌️ Windows are drawn with Cairo: " + why);
    } else {
        // Null removes an earlier entry, so switching back from Cairo works.
        g_object_set_data(G_OBJECT(display), "gsk-renderer", nullptr);
    }
}

WindowRenderer chooseAndUseWindowRenderer(GdkDisplay* display) {
    const DisplayGraphics graphics = probeDisplayGraphics(display);
    const WindowRenderer renderer = chooseWindowRenderer(graphics);
    // The reason is logged only for Cairo, which has just two causes. Forced software GL is tested
    // first here, as in the choice itself, so the text matches the rule that applied.
    useWindowRenderer(display, renderer,
                      graphics.softwareGLForced ? "GL is forced to run in software"
                                                : "the display has no hardware GL (an X server without direct rendering)");
    return renderer;
}

}  // namespace ombrel::platform::gtk
