/*
 * Tests the choice between the toolkit's default renderer and cairo, first as a table over plain
 * flags, then on a live display. The display tests read the type of renderer a new window gets,
 * which shows whether the choice took effect.
 */
#include "Platform/Gtk/WindowRenderer.h"

#include "Platform/Gtk/GtkDisplayTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace ombrel::platform::gtk;

TEST(WindowRendererChoice, CairoDrawsWhereGLWouldRunInSoftware) {
    struct Case {
        const char* what;
        // Filled by position: renderer named by the user, software GL forced, X11 display, direct
        // rendering on X11.
        DisplayGraphics graphics;
        WindowRenderer expected;
    };
    // The user's choice comes first, then forced software GL. Lack of direct rendering counts on
    // X11 alone, so Wayland with that flag false keeps the default.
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

class WindowRendererOnDisplay : public ombrel::test::GtkToolkitTest {
protected:
    // The renderer setting belongs to the display and outlives a test, so the default is put back.
    void TearDown() override { useWindowRenderer(gdk_display_get_default(), WindowRenderer::toolkitDefault, ""); }

    /// The renderer a new window of the display draws with.
    static std::string rendererOfANewWindow() {
        GtkWidget* window = gtk_window_new();
        // Realizing gives the window its renderer without showing it.
        gtk_widget_realize(window);
        const std::string name = G_OBJECT_TYPE_NAME(gtk_native_get_renderer(GTK_NATIVE(window)));
        gtk_window_destroy(GTK_WINDOW(window));
        return name;
    }
};

}  // namespace

TEST_F(WindowRendererOnDisplay, XvfbHasNoHardwareGLAndItsWindowsDrawWithCairo) {
    if (std::getenv("GSK_RENDERER")) GTEST_SKIP() << "GSK_RENDERER names the renderer";
    GdkDisplay* display = gdk_display_get_default();
    const DisplayGraphics graphics = probeDisplayGraphics(display);
    ASSERT_TRUE(graphics.isX11);
    EXPECT_FALSE(graphics.x11DirectRendering);
    EXPECT_FALSE(graphics.rendererChosenByUser);

    // Remembered so that the last check can prove the default is back without naming its type.
    const std::string before = rendererOfANewWindow();
    EXPECT_NE(before, "GskCairoRenderer");  // the toolkit's own choice is GL
    EXPECT_EQ(chooseAndUseWindowRenderer(display), WindowRenderer::cairo);
    EXPECT_EQ(rendererOfANewWindow(), "GskCairoRenderer");
    useWindowRenderer(display, WindowRenderer::toolkitDefault, "");
    EXPECT_EQ(rendererOfANewWindow(), before);
}
