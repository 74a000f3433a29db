#include "Platform/NamedThread.h"
#include "Platform/SerialWorker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace ombrel::platform {
namespace {

TEST(NamedThread, EveryWayOfStartingAThreadNamesItForTheOs) {
    struct Case {
        const char* label;
        std::string given;
        std::string shown;
    };
    const Case cases[] = {
        {"short name", "map-store", "map-store"},
        {"fifteen characters", "pos-cache-fill1", "pos-cache-fill1"},
        {"longer name cut", "position-cache-backfill", "position-cache-"},
    };
    for (const auto& c : cases) {
        std::string seen;
        startThread(c.given, [&] { seen = currentThreadName(); }).join();
        EXPECT_EQ(seen, c.shown) << c.label << " (std::thread)";

        std::promise<std::string> fromJThread;
        {
            auto thread = startJThread(c.given, [&](std::stop_token) { fromJThread.set_value(currentThreadName()); });
        }
        EXPECT_EQ(fromJThread.get_future().get(), c.shown) << c.label << " (std::jthread)";

        std::string fromWorker;
        {
            SerialWorker worker(c.given);
            worker.submit([&] { fromWorker = currentThreadName(); });
            worker.waitUntilIdle();
        }
        EXPECT_EQ(fromWorker, c.shown) << c.label << " (SerialWorker)";
    }
}

TEST(NamedThread, NamingAThreadLeavesOtherThreadsAlone) {
    const std::string before = currentThreadName();
    startThread("other-thread", [] {}).join();
    EXPECT_EQ(currentThreadName(), before);
}

// A thread started without the helper has no name of its own: the source tree starts
// none (std::thread / std::jthread constructed outside Platform/NamedThread.h).
TEST(NamedThread, NoThreadInTheSourceTreeStartsWithoutAName) {
    namespace fs = std::filesystem;
    const fs::path src = fs::path(OMBREL_SOURCE_DIR) / "src";
    static const std::regex unnamed(
        R"((std::j?thread\s*[({])|(std::j?thread\s+\w+\s*[({])|(= *std::j?thread\s*\()|(std::async\s*\()|(g_thread_(try_)?new\s*\())");
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const auto extension = entry.path().extension();
        if (extension != ".h" && extension != ".cpp") continue;
        const std::string path = entry.path().lexically_relative(src).generic_string();
        if (path == "Platform/NamedThread.h") continue;
        std::ifstream in(entry.path());
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            const auto comment = line.find("//");
            const std::string code = comment == std::string::npos ? line : line.substr(0, comment);
            // Every form the expression finds names "thread" or "async"; it runs only on
            // those lines (over the whole tree, unoptimised, it took a minute).
            if (code.find("thread") == std::string::npos && code.find("async") == std::string::npos) continue;
            if (std::regex_search(code, unnamed)) found.push_back(path + ":" + std::to_string(number) + ": " + line);
        }
    }
    std::string report;
    for (const auto& f : found) report += "  " + f + "\n";
    EXPECT_TRUE(found.empty()) << "threads started without a name (use Platform/NamedThread.h):\n" << report;
}

}  // namespace
}  // namespace ombrel::platform
