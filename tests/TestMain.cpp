// The display-free tests' entry point. The run gets a home folder of its own, made
// afresh and removed at the end: whatever a test leaves in the user's folders (the
// settings, the database, the secrets, the text dump of the map) lands there, never in
// the profile of whoever runs the tests, and shards that run side by side never share
// a file.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

/// Names the run's home folder to the test's child runs.
constexpr const char* kRunHomeVariable = "OMBREL_TESTS_RUN_HOME";

std::filesystem::path runHome;

/// Runs after the objects the tests made on first use have gone (they were made after
/// this was registered), so what they write as they end goes with the folder.
void removeRunHome() {
    if (runHome.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(runHome, error);
}

}  // namespace

int main(int argc, char** argv) {
    // A test's child run (a death test, a writer the test kills) keeps the home of the
    // run that started it, and leaves it to that run to remove.
    if (const char* inherited = std::getenv(kRunHomeVariable); !inherited || !*inherited) {
        std::error_code error;
        const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
        std::string pattern = ((error ? std::filesystem::path("/tmp") : temp) / "ombrel-tests-home-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("ombrel_tests: cannot make a home folder for the run");
            return 1;
        }
        runHome = pattern;
        std::atexit(removeRunHome);
        ::setenv(kRunHomeVariable, runHome.c_str(), 1);
        ::setenv("HOME", runHome.c_str(), 1);
        // The folders the desktop's conventions name, which a runner may have set to its own.
        const struct {
            const char* variable;
            const char* under;
        } folders[] = {{"XDG_CONFIG_HOME", ".config"},
                       {"XDG_DATA_HOME", ".local/share"},
                       {"XDG_STATE_HOME", ".local/state"},
                       {"XDG_CACHE_HOME", ".cache"}};
        for (const auto& folder : folders) ::setenv(folder.variable, (runHome / folder.under).c_str(), 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
