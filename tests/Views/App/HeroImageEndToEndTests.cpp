// The real program on a page whose one picture is carried inline (a data URL) and
// hidden: the picture is drawn out of the page, kept as the page's hero image and
// shown on its site node's tile, where the user sees it in the map.

#include "Support/LocalHttpServer.h"
#include "Support/ProgramUnderTest.h"
#include "Support/TempDir.h"
#include "Support/TestImages.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace hero_image_program_test {

using ombrel::test::LocalHttpServer;
using ombrel::test::TempDir;
using ombrel::test::commandOutput;
using ombrel::test::waitFor;

/// Pixels of the saved screenshot `file` that are magenta, or magenta dimmed by a sheet.
long magentaPixels(const std::filesystem::path& file) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(file.c_str());
    long count = 0;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const auto pixel = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
                const int r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
                if (r > 100 && b > 100 && g < 60 && std::abs(r - b) < 40) ++count;
            }
    }
    cairo_surface_destroy(surface);
    return count;
}

TEST(HeroImageProgram, AnInlinePictureBecomesTheSiteTilesPicture) {
    TempDir home;
    // Hidden on the page: magenta on screen can only be the tile's picture. Large
    // enough that its data URL counts as a picture, not a pixel.
    const std::string page = "<!doctype html><title>Inline hero</title><h1>A page with an inline picture</h1>"
                             "<img style='display:none' src='" +
                             ombrel::test::dataURL(ombrel::test::pngBytes(1600, 1000, false, 0xff00ff)) +
                             "'><p>Some text.</p>";
    LocalHttpServer site([&](const LocalHttpServer::Request&) {
        LocalHttpServer::Response response;
        response.body = page;
        return response;
    });
    const auto log = home / "ombrel.log";
    // A key for a backend that is not there: no AI set-up wizard over the map, where the
    // tile is, and nothing leaves the machine.
    const std::string unused = "http://127.0.0.1:" + std::to_string(LocalHttpServer::unusedPort());
    const std::vector<std::string> environment{"CLAUDE_API_KEY=sk-ant-hero-key", "ANTHROPIC_BASE_URL=" + unused,
                                               "OPENAI_BASE_URL=" + unused};
    const pid_t pid = ombrel::test::startProgram(home.path(), {site.url("/inline")}, log, environment);
    // What shows is the outcome: the tile's picture on screen.
    const std::string window = ombrel::test::programWindow(pid, ombrel::test::kProgramWaitSeconds);
    ASSERT_FALSE(window.empty());
    const auto shot = home / "window.png";
    long seen = 0;
    const bool shown = waitFor(
        [&] {
            commandOutput("import -window " + window + " " + shot.string() + " 2>/dev/null");
            seen = magentaPixels(shot);
            return seen > 1000;
        },
        ombrel::test::kProgramWaitSeconds, 500);
    if (!shown) {
        const char* dir = std::getenv("OMBREL_TEST_FAILURE_DIR");
        const std::filesystem::path folder = dir ? dir : "/tmp/ombrel-test-failures";
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(shot, folder / "hero-image-program.png",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    ombrel::test::killProgram(pid);
    EXPECT_TRUE(shown) << "the tile shows the inline picture (" << seen << " magenta pixels)\n"
                       << ombrel::test::readProgramLog(log);
}

}  // namespace hero_image_program_test
