#include "Platform/DefaultBrowserRegistry.h"

#include "Platform/DataFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace ombrel;
using namespace ombrel::platform;

// GIO reads the desktop folders once per process, so the check runs in a fresh
// process (a re-executed test binary) with folders of its own.
TEST(GioDefaultBrowserRegistry, SetsAndReadsTheWebSchemeHandlersOfTheDesktopEntry) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto root = std::filesystem::temp_directory_path() / ("ombrel-gio-" + std::to_string(::getpid()));
            const auto bin = root / "bin";
            std::filesystem::create_directories(root / "data/applications");
            std::filesystem::create_directories(root / "config");
            std::filesystem::create_directories(bin);
            std::filesystem::copy_file(std::filesystem::path(OMBREL_SOURCE_DIR) / "data/app.ombrel.Ombrel.desktop",
                                       root / "data/applications/app.ombrel.Ombrel.desktop");
            platform::writeFileAtomically(bin / "ombrel", "#!/bin/sh\n");
            std::filesystem::permissions(bin / "ombrel", std::filesystem::perms::owner_all);
            ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
            ::setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
            ::setenv("XDG_CONFIG_DIRS", (root / "none").c_str(), 1);
            ::setenv("PATH", bin.c_str(), 1);
            ::unsetenv("XDG_CURRENT_DESKTOP");

            GioDefaultBrowserRegistry registry;
            int code = 0;
            if (registry.defaultHandlerForScheme("https")) code = 2;
            else if (!registry.setDefaultHandlerForScheme("http", "app.ombrel.Ombrel.desktop")) code = 3;
            else if (registry.defaultHandlerForScheme("https")) code = 4;  // only http so far
            else if (!registry.setDefaultHandlerForScheme("https", "app.ombrel.Ombrel.desktop")) code = 5;
            else if (registry.defaultHandlerForScheme("https") != "app.ombrel.Ombrel.desktop") code = 6;
            else if (registry.setDefaultHandlerForScheme("https", "missing.desktop")) code = 7;
            else if (!registry.knowsApplication("app.ombrel.Ombrel.desktop")) code = 8;
            else if (registry.knowsApplication("missing.desktop")) code = 9;
            else if (registry.defaultHandlerForType("text/html")) code = 10;
            else if (!registry.setDefaultHandlerForType("text/html", "app.ombrel.Ombrel.desktop")) code = 11;
            else if (registry.defaultHandlerForType("text/html") != "app.ombrel.Ombrel.desktop") code = 12;
            else if (registry.defaultHandlerForType("x-scheme-handler/https") != "app.ombrel.Ombrel.desktop") code = 13;
            std::filesystem::remove_all(root);
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}
