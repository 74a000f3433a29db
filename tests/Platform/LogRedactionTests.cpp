#include "Platform/Log.h"
#include "Platform/LogRedaction.h"

#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace ombrel::platform {
namespace {

struct RedactionCase {
    const char* line;
    const char* expected;
};

TEST(LogRedaction, CutsEveryAddressInALineToSchemeHostAndPath) {
    const RedactionCase cases[] = {
        {"plain text: no address", "plain text: no address"},
        {"📝 Loaded http://alice:PASSWORD123@host.test:8080/secret.html?token=SECRET123#frag done",
         "📝 Loaded http://host.test:8080/secret.html?…#… done"},
        {"https://host.test/a?x=1", "https://host.test/a?…"},
        {"https://host.test/a#only-fragment", "https://host.test/a#…"},
        {"https://user@host.test", "https://host.test"},
        {"https://host.test?q=SECRET", "https://host.test?…"},
        {"(https://host.test/p?q=SECRET)", "(https://host.test/p?…)"},
        {"a -> b: http://one.test/?a=SECRET, https://two.test/x#SECRET.",
         "a -> b: http://one.test/?…, https://two.test/x#…."},
        {"key='https://host.test/p?SECRET' next", "key='https://host.test/p?…' next"},
        {"<HTTP://u:p@Host.test/P?SECRET>", "<HTTP://Host.test/P?…>"},
        {"file:///home/me/doc.html?SECRET", "file:///home/me/doc.html?…"},
        {"data:text/html,<b>SECRET</b> after", "data:…> after"},
        {"open javascript:alert('SECRET')", "open javascript:…')"},
        {"quoted \"https://host.test/p?a='SECRET' b\" end", "quoted \"https://host.test/p?…' b\" end"},
        {"time 12:30:45 and ratio 1:2", "time 12:30:45 and ratio 1:2"},
        {"about:blank stays", "about:blank stays"},
        {"ends with scheme http://", "ends with scheme http://"},
        {"two in a row https://a.test/?SECRET https://b.test/#SECRET", "two in a row https://a.test/?… https://b.test/#…"},
        {"page said https://host.test/p)?token=SECRET", "page said https://host.test/p)?…"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LogRedaction::redactAddresses(c.line), c.expected) << c.line;
        if (LogRedaction::needsNoRedaction(c.line)) {
            EXPECT_EQ(std::string(c.line), c.expected) << c.line;
        }
    }
}

TEST(LogRedaction, DefaultLevelLinesAreRedactedAndDetailLinesAreNot) {
    test::LogCapture capture;
    logLine("visit https://alice:PASSWORD123@host.test/p?token=SECRET123#frag");
    logDetailLine("detail https://host.test/p?token=DETAIL");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "visit https://host.test/p?…#…");
    EXPECT_EQ(lines[1], "detail https://host.test/p?token=DETAIL");
}

// Titles and whole addresses go to the detailed log, which the user turns on: without
// OMBREL_DETAIL_LOG only default-level lines reach standard error.
TEST(LogRedaction, TheDetailedLogReachesStandardErrorOnlyWhenTurnedOn) {
    EXPECT_FALSE(detailLogRequested(nullptr));
    EXPECT_FALSE(detailLogRequested(""));
    EXPECT_FALSE(detailLogRequested("0"));
    EXPECT_TRUE(detailLogRequested("1"));
    EXPECT_TRUE(detailLogRequested("yes"));
    if (detailLogRequested(std::getenv("OMBREL_DETAIL_LOG"))) GTEST_SKIP() << "the detailed log is on in this run";

    std::FILE* captured = std::tmpfile();
    ASSERT_TRUE(captured);
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(::fileno(captured), STDERR_FILENO);
    logDetailLine("detail line: Page Title https://host.test/p?q=1");
    logLine("default line");
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::rewind(captured);
    std::string written;
    for (int c = std::fgetc(captured); c != EOF; c = std::fgetc(captured)) written.push_back(static_cast<char>(c));
    std::fclose(captured);
    EXPECT_EQ(written, "default line\n");
}

}  // namespace
}  // namespace ombrel::platform
