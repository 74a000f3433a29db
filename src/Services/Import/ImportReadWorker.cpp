/*
 * Runs browser detection and source reading as jobs on one shared serial worker, so a count and a
 * reading take turns instead of running side by side.
 */
#include "Services/Import/ImportReadWorker.h"

#include "Platform/MemoryRelease.h"
#include "Platform/SerialWorker.h"
#include "Services/Import/ImportSourceParser.h"

namespace ombrel::ImportReadWorker {

namespace {

platform::SerialWorker& importReader() {
    // Built on first use and shared by both functions; the language makes this initialisation
    // thread-safe.
    static platform::SerialWorker worker("browser-import");
    return worker;
}

}  // namespace

void countBrowsers(BrowserDetector::Home home, std::function<void(std::size_t)> onMain) {
    importReader().submit<std::size_t>([home = std::move(home)] { return BrowserDetector::detect(home).size(); },
                                       std::move(onMain));
}

void read(DetectedBrowser browser, std::optional<std::string> profile, std::function<void(ImportReadResult)> onMain) {
    // The job owns its browser and profile, since it may run after this call has returned and the
    // caller's values are gone.
    importReader().submit<ImportReadResult>(
        [browser = std::move(browser), profile = std::move(profile)] {
            ImportReadResult read = ImportSourceParser::parseAll(browser, profile);
            // The file and its parsed tree are gone: what they held goes back too.
            platform::releaseFreeMemory();
            return read;
        },
        std::move(onMain));
}

}  // namespace ombrel::ImportReadWorker
