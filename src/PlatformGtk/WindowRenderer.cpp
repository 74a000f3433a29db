#include "PlatformGtk/WindowRenderer.h"

#include "Platform/Log.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include <X11/Xlib.h>

namespace ombrel::platform::gtk {

namespace {

bool environmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value && std::strcmp(value, "0") != 0 && std::strcmp(value, "false") != 0;
}

/// Whether the toolkit will open an X display: it prefers a Wayland compositor, named
/// or on the default socket, unless GDK_BACKEND says otherwise.
bool toolkitWillOpenX11() {
    const char* backend = std::getenv("GDK_BACKEND");
    if (backend && *backend && std::strcmp(backend, "*") != 0) return std::string_view(backend).starts_with("x11");
    if (environmentSet("WAYLAND_DISPLAY")) return false;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::error_code ignored;
        if (std::filesystem::exists(std::filesystem::path(runtime) / "wayland-0", ignored)) return false;
    }
    return environmentSet("DISPLAY");
}

struct Prepared {
    WindowRenderer renderer = WindowRenderer::toolkitDefault;
    std::string why;
    /// GDK_DEBUG as the user set it, when the program changed it.
    std::optional<std::string> userGdkDebug;
    bool changedGdkDebug = false;
    /// The program told the web engine not to look for the GPU buffers it shares pages in.
    bool setEngineBuffers = false;
};

/// The web engine's switch for the renderer that hands pages over in GPU buffers.
constexpr const char* kEngineGpuBuffersOff = "WEBKIT_DISABLE_DMABUF_RENDERER";

Prepared& prepared() {
    static Prepared state;
    return state;
}

}  // namespace

WindowRenderer chooseWindowRenderer(const DisplayGraphics& graphics) {
    if (graphics.rendererChosenByUser) return WindowRenderer::toolkitDefault;
    if (graphics.softwareGLForced) return WindowRenderer::cairo;
    if (graphics.isX11 && !graphics.x11DirectRendering) return WindowRenderer::cairo;
    return WindowRenderer::toolkitDefault;
}

DisplayGraphics probeDisplayGraphics() {
    DisplayGraphics graphics;
    const char* chosen = std::getenv("GSK_RENDERER");
    graphics.rendererChosenByUser = chosen && *chosen;
    graphics.softwareGLForced = environmentSet("LIBGL_ALWAYS_SOFTWARE");
    if (!toolkitWillOpenX11()) return graphics;
    Display* x = XOpenDisplay(nullptr);
    if (!x) return graphics;  // the toolkit will not open it either
    graphics.isX11 = true;
    int opcode = 0, event = 0, error = 0;
    for (const char* extension : {"DRI3", "DRI2", "NV-GLX"})
        if (XQueryExtension(x, extension, &opcode, &event, &error)) {
            graphics.x11DirectRendering = true;
            break;
        }
    XCloseDisplay(x);
    return graphics;
}

WindowRenderer prepareWindowRenderer() {
    const DisplayGraphics graphics = probeDisplayGraphics();
    Prepared& state = prepared();
    state = Prepared{};
    state.renderer = chooseWindowRenderer(graphics);
    if (state.renderer != WindowRenderer::cairo) return state.renderer;
    state.why = graphics.softwareGLForced ? "GL is forced to run in software"
                                          : "the display has no hardware GL (an X server without direct rendering)";
    const char* debug = std::getenv("GDK_DEBUG");
    const std::string flags = debug ? debug : "";
    if (flags.find("gl-disable") == std::string::npos) {
        if (debug) state.userGdkDebug = flags;
        state.changedGdkDebug = true;
        g_setenv("GDK_DEBUG", flags.empty() ? "gl-disable" : (flags + ",gl-disable").c_str(), TRUE);
    }
    // The engine shows pages in GPU buffers only through the toolkit's GL, which is off:
    // without being told, its first context loads and starts the software GL driver
    // (about a tenth of a second of the main thread before the window is made) only
    // to find the toolkit's GL off and paint pages on the processor, as it does told.
    if (!std::getenv(kEngineGpuBuffersOff)) {
        state.setEngineBuffers = true;
        g_setenv(kEngineGpuBuffersOff, "1", TRUE);
    }
    return state.renderer;
}

void useWindowRenderer(GdkDisplay* display, WindowRenderer renderer) {
    if (!display) return;
    if (renderer == WindowRenderer::cairo)
        g_object_set_data_full(G_OBJECT(display), "gsk-renderer", g_strdup("cairo"), g_free);
    else
        g_object_set_data(G_OBJECT(display), "gsk-renderer", nullptr);
}

void usePreparedWindowRenderer(GdkDisplay* display) {
    const Prepared& state = prepared();
    if (state.renderer != WindowRenderer::cairo) return;
    useWindowRenderer(display, state.renderer);
    logLine("🖌️ Windows are drawn with Cairo and the toolkit's GL is off: " + state.why);
}

GAppLaunchContext* launchContextForApps() {
    GAppLaunchContext* context = g_app_launch_context_new();
    const Prepared& state = prepared();
    if (state.changedGdkDebug) {
        if (state.userGdkDebug) g_app_launch_context_setenv(context, "GDK_DEBUG", state.userGdkDebug->c_str());
        else g_app_launch_context_unsetenv(context, "GDK_DEBUG");
    }
    if (state.setEngineBuffers) g_app_launch_context_unsetenv(context, kEngineGpuBuffersOff);
    return context;
}

}  // namespace ombrel::platform::gtk
