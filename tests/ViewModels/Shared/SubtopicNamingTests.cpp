#include "ViewModels/BrowserViewModelNamingFixture.h"
#include "ViewModels/Closing/SiteNodeCloser.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

#include "ViewModels/Shared/SubtopicNaming.h"

using namespace ombrel;

// Placeholders are compared as a whole, ignoring case and surrounding whitespace, so "Topics" is a
// real name. The three dots of "LOADING..." match, but the single ellipsis character does not.
TEST(SubtopicNamingRules, PlaceholdersLabelsAndTheFallback) {
    for (const char* name : {"Topic", " new subtopic\n", "LOADING...", "Untitled Topic"})
        EXPECT_TRUE(subtopic_naming::isPlaceholder(name)) << name;
    for (const char* name : {"Loading…", "Topics", "Climbing"}) EXPECT_FALSE(subtopic_naming::isPlaceholder(name)) << name;

    // Leading labels such as www, m, en and app are dropped as long as another label follows:
    // "app.io" gives "io", while "app" alone stays. The label comes back in lower case.
    const std::pair<const char*, const char*> labels[] = {
        {"www.example.org", "example"}, {"m.en.example.org", "example"}, {"app.io", "io"},
        {"app", "app"},                 {"News.Example.com", "news"},    {"", ""}};
    for (const auto& [host, label] : labels) EXPECT_EQ(subtopic_naming::primaryLabel(host), label) << host;

    // The labels here are example, example and news, so example wins by two to one and gets a
    // capital.
    EXPECT_EQ(subtopic_naming::domainFallback({"www.example.com", "example.com", "news.example.com"}), "Example");
    EXPECT_EQ(subtopic_naming::domainFallback({"beta.org", "alpha.org"}), "Alpha") << "a tie: the first label";
    EXPECT_EQ(subtopic_naming::domainFallback({"filesystem"}), "Filesystem");
    EXPECT_FALSE(subtopic_naming::domainFallback({"", ""}));

    // A proposed name is trimmed first and then refused if it is empty or a placeholder.
    EXPECT_FALSE(subtopic_naming::usable(std::string("  Topic "), "Old"));
    EXPECT_FALSE(subtopic_naming::usable(std::string("   "), "Old"));
    EXPECT_FALSE(subtopic_naming::usable(std::nullopt, "Old"));
    EXPECT_EQ(subtopic_naming::usable(std::string(" Shoes \n"), "Old"), "Shoes");
    // Up to 40 characters are fine whatever the old name was. Beyond that the old name's length
    // matters: 41 letters are refused against an old name of 50 and accepted against one of 51.
    EXPECT_TRUE(subtopic_naming::usable(std::string(40, 'a'), "Old"));
    EXPECT_FALSE(subtopic_naming::usable(std::string(41, 'a'), std::string(50, 'b')));
    EXPECT_TRUE(subtopic_naming::usable(std::string(41, 'a'), std::string(51, 'b')));
}

namespace {

/// Naming subtopics of a real map against the provider stand-in.
class SubtopicNamingCascade : public test::BrowserViewModelNamingTest {
protected:
    /// A topic with one subtopic named `name` holding the sites (their page titles "Title <n>").
    std::pair<Uuid, Uuid> subtopicWith(const std::string& name, const std::vector<std::string>& addresses) {
        // The first address gets its node from the fixture, so the loop below starts at the second
        // one, and "Title 1" belongs to that second address.
        const auto first = addSiteNode("Climbing", {addresses.front()});
        const auto branchId = topicOf(first).id;
        Subtopic subtopic(name);
        graph().editBranch(*graph().branchIndex(branchId), [&](Branch& topic) {
            topic.subtopics.push_back(subtopic);
            for (std::size_t i = 1; i < addresses.size(); ++i)
                topic.siteNodes.push_back(SiteNode({Page(*Url::parse(addresses[i]), "Title " + std::to_string(i))}));
            // Runs over all the topic's nodes, not just those added here, because the first node
            // has to move into the subtopic too.
            for (auto& node : topic.siteNodes) node.subtopicId = subtopic.id;
        });
        // The first test launches again after this call and goes on with the same ids, so the
        // edited map has to outlast the view model.
        persist();
        return {subtopic.id, branchId};
    }
    Subtopic subtopicNow(const std::pair<Uuid, Uuid>& ids) {
        for (const auto& s : graph().branches()[*graph().branchIndex(ids.second)].subtopics)
            if (s.id == ids.first) return s;
        // A fatal assertion cannot be used in a function that returns a value, so this records the
        // failure and goes on with an empty subtopic.
        ADD_FAILURE() << "no subtopic";
        return {};
    }
    void nameIt(const std::pair<Uuid, Uuid>& ids) {
        bool finished = false;
        // The coroutine refers to the locals and parameters of this function, so the function must
        // not return before it has finished; runUntil() waits for the flag that is set after the
        // naming has been awaited.
        platform::spawn([&]() -> platform::Task<void> {
            auto naming = viewModel->topicUpkeep().subtopics().nameSubtopicFromSignals(ids.first, ids.second, false);
            co_await naming;
            finished = true;
        });
        runUntil([&] { return finished; });
    }
};

}  // namespace

TEST_F(SubtopicNamingCascade, TitlesNameASubtopicAndTheWebsiteStandsInWhenTheBackendCannot) {
    launch();
    // Created under the first launch and named again under the second, which shows that a subtopic
    // left alone for lack of a backend can still get its name later.
    const auto quiet = subtopicWith("New Subtopic", {"https://www.example.com/a", "https://news.example.com/b"});
    nameIt(quiet);
    EXPECT_EQ(subtopicNow(quiet).name, "New Subtopic") << "no backend: nothing changes";

    launchWithBackend();
    provider.setReplyText("Climbing Shoes");
    nameIt(quiet);
    EXPECT_EQ(subtopicNow(quiet).name, "Climbing Shoes");
    EXPECT_TRUE(subtopicNow(quiet).nameLastRefined);
    const auto asked = provider.bodiesTo("/v1/messages").back().dump();
    EXPECT_NE(asked.find("Title 1"), std::string::npos) << "the pages' titles are what is asked about";

    // A failing backend and a placeholder name: the most frequent website names it.
    const auto failing = subtopicWith("Untitled", {"https://www.example.com/a", "https://shop.example.com/b",
                                                   "https://example.com/c"});
    // Stays in force to the end of the test, so the last naming of the quiet subtopic also meets a
    // failing provider.
    provider.setBehaviour(test::AIProviderTestServer::Behaviour::serverError);
    test::LogCapture log;
    nameIt(failing);
    EXPECT_EQ(subtopicNow(failing).name, "Example");
    EXPECT_FALSE(subtopicNow(failing).nameLastRefined) << "a fallback name may be replaced by a later AI name";
    EXPECT_TRUE(log.contains("(fallback, retry-eligible)"));

    // A real name is never replaced by a website's.
    nameIt(quiet);
    EXPECT_EQ(subtopicNow(quiet).name, "Climbing Shoes");
}

// The outer subtopic holds no site itself, so closing the only site of the inner one must empty
// both, working upwards from the child. The busy one has two sites and survives the loss of one.
TEST_F(SubtopicNamingCascade, ClosingTheLastSiteOfNestedSubtopicsRemovesThemAll) {
    launch();
    const auto kept = addSiteNode("Climbing", {"https://top.test/"});
    const auto branchId = topicOf(kept).id;
    Subtopic outer("Outer");
    Subtopic inner("Inner", outer.id);
    Subtopic busy("Busy");
    SiteNode alone({Page(*Url::parse("https://alone.test/"), "Alone")});
    alone.subtopicId = inner.id;
    SiteNode first({Page(*Url::parse("https://one.test/"), "One")});
    SiteNode second({Page(*Url::parse("https://two.test/"), "Two")});
    first.subtopicId = second.subtopicId = busy.id;
    graph().editBranch(*graph().branchIndex(branchId), [&](Branch& topic) {
        topic.subtopics = {outer, inner, busy};
        topic.siteNodes.insert(topic.siteNodes.end(), {alone, first, second});
    });
    test::LogCapture log;
    // Looks the topic up on each call and reads false both for a subtopic marked inactive and for
    // one no longer in the list.
    const auto live = [&](const Uuid& id) {
        for (const auto& s : graph().branches()[*graph().branchIndex(branchId)].subtopics)
            if (s.id == id) return s.isActive();
        return false;
    };

    viewModel->closing().closeSiteNode(alone, false, false);
    EXPECT_FALSE(live(inner.id));
    EXPECT_FALSE(live(outer.id)) << "emptied with its only child";
    EXPECT_EQ(log.count("Pruning emptied subtopic"), 2u);

    viewModel->closing().closeSiteNode(first, false, false);
    EXPECT_TRUE(live(busy.id)) << "a subtopic that still holds a site stays";
}
