/*
 * Checks how the request to become the default browser is made and judged, with two in-memory
 * desktops in place of the real one. makeDefaultBrowser() sets each handler through the registry,
 * reads it back and gathers what failed in an outcome, from which the message for the user is
 * made. The first desktop scripts its answer per scheme and shows how refusals are told. The
 * second keeps one handler per content type and logs the calls, which shows what is asked for and
 * in what order.
 */
#include "App/DefaultBrowserSetup.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

using namespace ombrel;
using app::DefaultBrowserOutcome;

namespace {

/// A desktop that answers each request as it is told to.
class ScriptedRegistry final : public platform::DefaultBrowserRegistry {
public:
    // With saysYesKeepsOld the call returns true while the stored handler stays as it was, so only
    // reading the handler back can tell it from keeps.
    enum class Answer { keeps, refuses, saysYesKeepsOld };
    std::optional<std::string> defaultHandlerForScheme(const std::string& scheme) const override {
        const auto it = handlers.find(scheme);
        return it == handlers.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    bool setDefaultHandlerForScheme(const std::string& scheme, const std::string& desktopId) override {
        // A scheme with no scripted answer is kept, so a case lists only the schemes that go
        // wrong.
        const Answer answer = answers.contains(scheme) ? answers.at(scheme) : Answer::keeps;
        if (answer == Answer::refuses) return false;
        if (answer == Answer::keeps) handlers[scheme] = desktopId;
        return true;
    }
    bool knowsApplication(const std::string&) const override { return installed; }
    std::map<std::string, Answer> answers;
    bool installed = true;
    // Both schemes start with another browser, so a request that changed nothing reads back as a
    // handler other than Ombrel.
    std::map<std::string, std::string> handlers{{"http", "firefox.desktop"}, {"https", "firefox.desktop"}};
};

}  // namespace

// What the desktop did is read back: a request it refused, or one it said yes to
// but did not carry out, is reported; only both schemes handled by Ombrel count.
TEST(DefaultBrowserSetup, ReportsWhatTheDesktopAnswered) {
    using Answer = ScriptedRegistry::Answer;
    struct Case {
        const char* name;
        std::map<std::string, Answer> answers;
        std::vector<std::string> refused;
    };
    // In the last case the request for http returns true, but the handler read back is still
    // firefox.desktop, so http is listed as refused; https has no scripted answer and is kept.
    const Case cases[] = {
        {"both kept", {}, {}},
        {"https refused", {{"https", Answer::refuses}}, {"https"}},
        {"entry unknown to the desktop", {{"http", Answer::refuses}, {"https", Answer::refuses}}, {"http", "https"}},
        {"said yes, changed nothing", {{"http", Answer::saysYesKeepsOld}}, {"http"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRegistry registry;
        registry.answers = c.answers;
        const auto outcome = app::makeDefaultBrowser(registry, app::ombrelDesktopId());
        EXPECT_EQ(outcome.refusedSchemes, c.refused);
        // The outcome is accepted exactly when no scheme was refused, and the message is empty in
        // those same cases.
        EXPECT_EQ(outcome.accepted(), c.refused.empty());
        EXPECT_EQ(app::defaultBrowserRefusalMessage(outcome).empty(), c.refused.empty());
    }
    // Without an installed entry the card says what to do about it.
    ScriptedRegistry bare;
    // Both schemes are refused here as well, yet the message names the missing entry and not the
    // schemes: that cause comes first.
    bare.installed = false;
    bare.answers = {{"http", Answer::refuses}, {"https", Answer::refuses}};
    const auto missing = app::makeDefaultBrowser(bare, app::ombrelDesktopId());
    EXPECT_TRUE(missing.entryMissing);
    EXPECT_EQ(app::defaultBrowserRefusalMessage(missing),
              "Your desktop does not know Ombrel: its desktop entry (app.ombrel.Ombrel.desktop) is not installed. "
              "Install Ombrel from its package, then try again.");
    EXPECT_EQ(app::ombrelDesktopId(), "app.ombrel.Ombrel.desktop");
    // An outcome built by hand shows the other wording, with both refused schemes joined in one
    // sentence.
    EXPECT_EQ(app::defaultBrowserRefusalMessage(DefaultBrowserOutcome{{"http", "https"}, false}),
              "Your desktop did not make Ombrel the default browser for http and https addresses. Choose it in "
              "your desktop's default applications settings.");
}

namespace {

/// A desktop that keeps a default application per content type, as GIO does.
class TypeRegistry final : public platform::DefaultBrowserRegistry {
public:
    // Scheme calls are passed on as "x-scheme-handler/" types, so schemes and file types share one
    // store and one pair of logs.
    std::optional<std::string> defaultHandlerForScheme(const std::string& scheme) const override {
        return defaultHandlerForType("x-scheme-handler/" + scheme);
    }
    bool setDefaultHandlerForScheme(const std::string& scheme, const std::string& desktopId) override {
        return setDefaultHandlerForType("x-scheme-handler/" + scheme, desktopId);
    }
    std::optional<std::string> defaultHandlerForType(const std::string& type) const override {
        // Logged before the lookup, so a read that finds no handler counts too. The log is mutable
        // because this method is const.
        reads.push_back(type);
        const auto it = handlers.find(type);
        return it == handlers.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    bool setDefaultHandlerForType(const std::string& type, const std::string& desktopId) override {
        // Logged before the refusal is looked at, so a refused request still shows as asked.
        asked.push_back(type);
        if (refused.contains(type)) return false;
        handlers[type] = desktopId;
        return true;
    }
    std::map<std::string, std::string> handlers;
    std::set<std::string> refused;
    std::vector<std::string> asked;
    mutable std::vector<std::string> reads;
};

}  // namespace

// "Set as Default" asks for the two web schemes and for web pages saved as files,
// each through the desktop's default-application call, and reads each back.
TEST(DefaultBrowserSetup, AsksForTheWebSchemesAndHtmlFilesAndReadsEachBack) {
    const std::vector<std::string> types{"x-scheme-handler/http", "x-scheme-handler/https", "text/html"};
    TypeRegistry registry;
    const auto outcome = app::makeDefaultBrowser(registry, app::ombrelDesktopId());
    // Comparing whole vectors fixes the order and the count: one request and one read for each
    // type, with the schemes first.
    EXPECT_EQ(registry.asked, types);
    EXPECT_EQ(registry.reads, types);
    EXPECT_TRUE(outcome.accepted());
    EXPECT_FALSE(outcome.htmlFilesRefused);
    // Indexing a type that was never set adds an empty string, which then fails the comparison.
    for (const auto& type : types) EXPECT_EQ(registry.handlers[type], app::ombrelDesktopId()) << type;

    TypeRegistry refusing;
    // Only the file type is refused. That sets a flag of its own and leaves accepted() true, since
    // accepted() speaks for the schemes alone.
    refusing.refused = {"text/html"};
    const auto html = app::makeDefaultBrowser(refusing, app::ombrelDesktopId());
    EXPECT_TRUE(html.htmlFilesRefused);
    EXPECT_TRUE(html.accepted()) << "addresses still open in Ombrel";
}
