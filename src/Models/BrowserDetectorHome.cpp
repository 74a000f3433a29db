/*
 * Takes the home folder from the platform and `XDG_CONFIG_HOME` only when it starts with a slash;
 * otherwise `configHome` stays without a value.
 */
#include "Models/BrowserDetectorHome.h"

#include "Platform/DataFolders.h"

#include <cstdlib>

namespace ombrel::BrowserDetector {

namespace fs = std::filesystem;

Home Home::current() {
    Home home;
    home.home = platform::DataFolders::home();
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') home.configHome = fs::path(config);
    return home;
}

}  // namespace ombrel::BrowserDetector
