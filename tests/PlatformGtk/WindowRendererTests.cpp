#include "PlatformGtk/WindowRenderer.h"

#include "PlatformGtk/GtkDisplayTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

using namespace ombrel::platform::gtk;

TEST(WindowRendererChoice, CairoDrawsWhereGLWouldRunInSoftware) {
    struct Case {
        const char* what;
        DisplayGraphics graphics;
        WindowRenderer expected;
    };
    const Case cases[] = {
        {"X server with direct rendering", {false, false, true, true}, WindowRenderer::toolkitDefault},
        {"X server without it (Xvfb, VNC)", {false, false, true, false}, WindowRenderer::cairo},
        {"Wayland", {false, false, false, false}, WindowRenderer::toolkitDefault},
        {"software GL forced on a GPU", {false, true, true, true}, WindowRenderer::cairo},
        {"software GL forced on Wayland", {false, true, false, false}, WindowRenderer::cairo},
        {"the user named a renderer", {true, false, true, false}, WindowRenderer::toolkitDefault},
        {"the user named one, software forced", {true, true, false, false}, WindowRenderer::toolkitDefault},
    };
    for (const Case& c : cases) EXPECT_EQ(chooseWindowRenderer(c.graphics), c.expected) << c.what;
}

namespace {

/// Keeps an environment variable as it was.
class SavedVariable {
public:
    explicit SavedVariable(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) value_ = value;
    }
    ~SavedVariable() {
        if (value_) g_setenv(name_, value_->c_str(), TRUE);
        else g_unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> value_;
};

/// A variable as a launch context hands it to an app: nullopt when unset.
std::optional<std::string> variableOf(GAppLaunchContext* context, const char* name) {
    std::optional<std::string> found;
    char** environment = g_app_launch_context_get_environment(context);
    if (const char* value = g_environ_getenv(environment, name)) found = value;
    g_strfreev(environment);
    return found;
}

std::optional<std::string> gdkDebugOf(GAppLaunchContext* context) { return variableOf(context, "GDK_DEBUG"); }

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

class WindowRendererOnDisplay : public ombrel::test::GtkToolkitTest {
protected:
    void TearDown() override { useWindowRenderer(gdk_display_get_default(), WindowRenderer::toolkitDefault); }

    /// The renderer a new window of the display draws with.
    static std::string rendererOfANewWindow() {
        GtkWidget* window = gtk_window_new();
        gtk_widget_realize(window);
        const std::string name = G_OBJECT_TYPE_NAME(gtk_native_get_renderer(GTK_NATIVE(window)));
        gtk_window_destroy(GTK_WINDOW(window));
        return name;
    }
};

}  // namespace

TEST_F(WindowRendererOnDisplay, XvfbHasNoHardwareGLAndItsWindowsDrawWithCairo) {
    if (std::getenv("GSK_RENDERER")) GTEST_SKIP() << "GSK_RENDERER names the renderer";
    // The display tests draw with Cairo (scripts/with-test-display.sh); their suite's
    // entry, gui.WindowRendererOnDisplay, leaves the toolkit its GL.
    const char* debug = std::getenv("GDK_DEBUG");
    if (debug && std::string_view(debug).find("gl-disable") != std::string_view::npos)
        GTEST_SKIP() << "GDK_DEBUG switches the toolkit's GL off";
    const DisplayGraphics graphics = probeDisplayGraphics();
    ASSERT_TRUE(graphics.isX11);
    EXPECT_FALSE(graphics.x11DirectRendering);
    EXPECT_FALSE(graphics.rendererChosenByUser);

    GdkDisplay* display = gdk_display_get_default();
    const std::string before = rendererOfANewWindow();
    EXPECT_NE(before, "GskCairoRenderer");  // the toolkit's own choice is GL
    useWindowRenderer(display, WindowRenderer::cairo);
    EXPECT_EQ(rendererOfANewWindow(), "GskCairoRenderer");
    useWindowRenderer(display, WindowRenderer::toolkitDefault);
    EXPECT_EQ(rendererOfANewWindow(), before);
}

TEST_F(WindowRendererOnDisplay, TheToolkitsGLIsSwitchedOffForTheProgramButNotForTheAppsItOpens) {
    if (std::getenv("GSK_RENDERER")) GTEST_SKIP() << "GSK_RENDERER names the renderer";
    SavedVariable saved("GDK_DEBUG");
    SavedVariable savedEngine("WEBKIT_DISABLE_DMABUF_RENDERER");
    struct Case {
        std::optional<std::string> user;
        std::string program;
    };
    const Case cases[] = {
        {std::nullopt, "gl-disable"},
        {"misc", "misc,gl-disable"},
        {"gl-disable", "gl-disable"},  // already off: nothing to add or give back
    };
    for (const Case& c : cases) {
        if (c.user) g_setenv("GDK_DEBUG", c.user->c_str(), TRUE);
        else g_unsetenv("GDK_DEBUG");
        EXPECT_EQ(prepareWindowRenderer(), WindowRenderer::cairo);
        ASSERT_TRUE(std::getenv("GDK_DEBUG"));
        EXPECT_EQ(std::string(std::getenv("GDK_DEBUG")), c.program);
        GAppLaunchContext* context = launchContextForApps();
        EXPECT_EQ(gdkDebugOf(context), c.user) << c.program;
        g_object_unref(context);
    }
}

TEST_F(WindowRendererOnDisplay, WithCairoTheWebEngineIsToldNotToLookForGpuBuffersButTheAppsItOpensAreNot) {
    // Without being told, the engine's first context loads and starts the software GL
    // driver on the main thread, only to find the toolkit's GL off.
    if (std::getenv("GSK_RENDERER")) GTEST_SKIP() << "GSK_RENDERER names the renderer";
    SavedVariable savedDebug("GDK_DEBUG");
    SavedVariable saved("WEBKIT_DISABLE_DMABUF_RENDERER");
    struct Case {
        std::optional<std::string> user;
        std::string program;
    };
    const Case cases[] = {
        {std::nullopt, "1"},
        {"0", "0"},  // the user's own choice stays, for the program and the apps it opens
        {"1", "1"},
    };
    for (const Case& c : cases) {
        if (c.user) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", c.user->c_str(), TRUE);
        else g_unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
        ASSERT_EQ(prepareWindowRenderer(), WindowRenderer::cairo);
        EXPECT_EQ(variable("WEBKIT_DISABLE_DMABUF_RENDERER"), c.program);
        GAppLaunchContext* context = launchContextForApps();
        EXPECT_EQ(variableOf(context, "WEBKIT_DISABLE_DMABUF_RENDERER"), c.user) << c.program;
        g_object_unref(context);
    }
}
