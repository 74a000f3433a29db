/*
 * Follows imported bookmarks and tabs through the organizer, from address keys to a finished map
 * plan. The URL key decides which items are the same page, dedup picks one copy of each new page,
 * organize arranges items into topics, subtopics and site nodes, and subdivideOversizedNodes
 * splits boxes that hold too many sites. The functions take values and return new ones, so the
 * tests compare results without any store or scheduler. Item counts per folder or site are chosen
 * to be distinct wherever size decides the outcome.
 */
#include "Services/BrowserImport/ImportOrganizer.h"

#include "Support/ImportItems.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel {
namespace {

namespace io = import_organizer;
using test::bookmark;
using test::tab;

// An item that carries one of these ids is a page already in the map, which changes how dedup
// treats it.
const Uuid kExistingA = *Uuid::parse("EEEEEEEE-1111-4111-8111-000000000001");
const Uuid kExistingB = *Uuid::parse("EEEEEEEE-2222-4222-8222-000000000002");

TEST(ImportOrganizerUrlKeys, SamePageAddressesShareOneKeyAndOthersStayApart) {
    struct Case {
        const char* a;
        const char* b;
        bool samePage;
    };
    const Case cases[] = {
        {"https://Example.com/a#x", "https://example.com/a/", true},
        {"https://example.com/a", "http://example.com/a", false},
        {"https://EXAMPLE.com/A?Q=1", "https://example.com/a?q=1", true},
        {"https://example.com/a", "https://www.example.com/a", false},
        {"https://example.com/a?q=1", "https://example.com/a?q=2", false},
        {"https://example.com/a//", "https://example.com/a", false},
        {"https://example.com/a//", "https://example.com/a/", false},
        {"https://example.com:8443/a", "https://example.com/a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(io::normalizedURLKey(test::url(c.a)) == io::normalizedURLKey(test::url(c.b)), c.samePage)
            << c.a << " vs " << c.b;
    }
    EXPECT_EQ(io::normalizedURLKey(test::url("https://Example.com/a#x")), "https://example.com/a");
}

TEST(ImportOrganizerUrlKeys, DedupKeepsExistingPagesAndTheStrongestNewCopyInFirstSeenPlace) {
    auto existingA = bookmark("https://kept.com/page", {"Map topic"});
    existingA.existingPageId = kExistingA;
    auto existingB = bookmark("https://kept.com/page/", {"Map topic"});
    existingB.existingPageId = kExistingB;
    const auto tabFirst = tab("https://site.com/x", "tab title");
    // The description and title differ from the tab's, so a result that mixed fields of both
    // copies would show up in the comparison.
    auto bookmarkLater = bookmark("https://SITE.com/x#frag", {}, "bookmark title");
    bookmarkLater.description = "later";
    const auto folderedTab = tab("https://other.com/");
    auto folderedTabWithFolder = folderedTab;
    folderedTabWithFolder.folderPath = {"Tabs"};
    const auto looseBookmark = bookmark("https://other.com", {}, "loose bookmark");
    const auto firstFoldered = bookmark("https://two.com/", {"One"}, "first");
    const auto secondFoldered = bookmark("https://two.com", {"Two"}, "second");
    // Its key equals that of the two existing pages, so this new copy is dropped and its folder is
    // lost with it.
    const auto alreadyInMap = bookmark("https://KEPT.com/page#top", {"Folder"});

    // Nine items give five. The existing pages come out first, although a tab precedes them in the
    // input. The new pages follow in the order their keys first appeared: site.com, other.com,
    // two.com.
    const auto result = io::dedup({tabFirst, existingA, folderedTabWithFolder, bookmarkLater, looseBookmark,
                                   firstFoldered, existingB, secondFoldered, alreadyInMap});
    ASSERT_EQ(result.size(), 5u);
    EXPECT_EQ(result[0], existingA);
    EXPECT_EQ(result[1], existingB) << "existing pages are never merged with one another";
    EXPECT_EQ(result[2], bookmarkLater) << "the bookmark wins whole and takes the tab's place";
    EXPECT_EQ(result[3], looseBookmark) << "a loose bookmark beats a foldered tab";
    EXPECT_EQ(result[4], firstFoldered) << "a tie keeps the first";
    EXPECT_TRUE(io::dedup({}).empty());
    // Both share one key, yet both stay, since each id stands for a page the map already holds.
    EXPECT_EQ(io::dedup({existingA, existingB}), (std::vector<ImportedItem>{existingA, existingB}));
}

TEST(ImportOrganizerUrlKeys, ComparableHostsAndSignInRedirectTargets) {
    EXPECT_EQ(io::normalizedImportHost(test::url("https://WWW.Example.com/a")), "example.com");
    EXPECT_EQ(io::normalizedImportHost(test::url("https://www.www.example.com/")), "www.example.com");
    EXPECT_EQ(io::normalizedImportHost(test::url("https://www./")), "");
    EXPECT_EQ(io::normalizedImportHost(test::url("mailto:someone@example.com")), std::nullopt);
    EXPECT_EQ(io::normalizedImportHost(std::nullopt), std::nullopt);

    struct Case {
        const char* address;
        std::optional<std::string> target;
    };
    // Parameter names match in any case and the value is percent-decoded. An empty value is
    // skipped in favour of a later parameter, so next= gives way to redirect_uri. The target must
    // be http or https and have a host, and a parameter such as q is not taken for a redirect even
    // when it holds a full address.
    const Case cases[] = {
        {"https://login.example.com/signin?NEXT=https%3A%2F%2Fdocs.example.com%2Fd", "https://docs.example.com/d"},
        {"https://login.example.com/?next=&redirect_uri=https%3A%2F%2Fapp.example.com%2F", "https://app.example.com/"},
        {"https://login.example.com/?continue=ftp%3A%2F%2Ffiles.example.com%2F", std::nullopt},
        {"https://login.example.com/?goto=https%3A%2F%2F", std::nullopt},
        {"https://login.example.com/?q=https%3A%2F%2Fapp.example.com%2F", std::nullopt},
        {"https://login.example.com/signin", std::nullopt},
        {"https://login.example.com/?return_to=http%3A%2F%2Fa.com%2F&continue=https%3A%2F%2Fb.com%2F", "http://a.com/"},
    };
    for (const auto& c : cases) {
        const auto got = io::ssoRedirectTarget(test::url(c.address));
        // Comparing as optional text covers both outcomes at once and prints the address found
        // when a case fails.
        EXPECT_EQ(got ? std::optional<std::string>(got->absoluteString()) : std::nullopt, c.target) << c.address;
    }
}

// Sizes that differ from folder to folder leave no ties, so there is one right answer to which are
// the largest: three folders hold 1, 2 and 3 links.
std::vector<ImportedItem> foldered(int folders, int extraInFirst = 0) {
    std::vector<ImportedItem> items;
    for (int f = 0; f < folders; ++f) {
        // Folder f holds f + 1 links (the last folders are the largest), plus extras.
        const int count = f + 1 + (f == 0 ? extraInFirst : 0);
        for (int i = 0; i < count; ++i) {
            items.push_back(bookmark("https://f" + std::to_string(f) + ".com/" + std::to_string(i),
                                     {"Folder " + std::to_string(f)}));
        }
    }
    return items;
}

TEST(ImportOrganizerShapes, FoldersGiveTopicsAndTheOverflowGoesToOther) {
    struct Case {
        const char* what;
        int folders;
        int tabs;
        std::vector<std::string> topics;
        std::vector<std::string> otherSubtopics;
    };
    // The limit of 8 counts the topics for Other and for unfiled tabs too. Nine folders leave 7
    // places beside Other; eight folders with tabs leave 6 beside Other and the unfiled topic.
    // Folders keep their first-seen order while they fit, and are ranked by size, largest first,
    // once they do not.
    const Case cases[] = {
        {"8 folders fit", 8, 0,
         {"Folder 0", "Folder 1", "Folder 2", "Folder 3", "Folder 4", "Folder 5", "Folder 6", "Folder 7"}, {}},
        {"9 folders: the 7 largest, then Other", 9, 0,
         {"Folder 8", "Folder 7", "Folder 6", "Folder 5", "Folder 4", "Folder 3", "Folder 2", "Other"},
         {"Folder 1", "Folder 0"}},
        {"7 folders and tabs", 7, 2,
         {"Folder 0", "Folder 1", "Folder 2", "Folder 3", "Folder 4", "Folder 5", "Folder 6", "Open Tabs / Unfiled"},
         {}},
        {"8 folders and tabs: the 6 largest, Other, Unfiled", 8, 1,
         {"Folder 7", "Folder 6", "Folder 5", "Folder 4", "Folder 3", "Folder 2", "Other", "Open Tabs / Unfiled"},
         {"Folder 1", "Folder 0"}},
    };
    for (const auto& c : cases) {
        auto items = foldered(c.folders);
        for (int t = 0; t < c.tabs; ++t) items.push_back(tab("https://tab" + std::to_string(t) + ".com/"));
        const auto plan = io::organize(items, "Imported", 8);
        EXPECT_EQ(plan.mapName, "Imported");
        EXPECT_EQ(test::planTopicNames(plan), c.topics) << c.what;
        for (const auto& topic : plan.topics) {
            EXPECT_EQ(topic.isUnfiled, topic.name == "Open Tabs / Unfiled") << c.what;
            // Folders that do not fit keep their names as subtopics here, so their links are not
            // mixed into one list.
            if (topic.name == "Other") {
                EXPECT_EQ(test::planSubtopicNames(topic), c.otherSubtopics) << c.what;
                EXPECT_TRUE(topic.siteNodes.empty());
            }
            // Each tab was given a host of its own, so the number of site nodes equals the number
            // of tabs.
            if (topic.name == "Open Tabs / Unfiled") {
                EXPECT_EQ(topic.siteNodes.size(), static_cast<std::size_t>(c.tabs));
            }
        }
    }
}

TEST(ImportOrganizerShapes, TabsOnlyGiveOneTopicPerSiteThenOther) {
    struct Case {
        int sites;
        std::vector<std::string> topics;
        std::vector<std::string> otherSites;
    };
    // With nine sites, s8 has the most tabs and leads; s1 and s0 have the fewest and end up in
    // Other.
    std::vector<std::string> seven = {"s8.com", "s7.com", "s6.com", "s5.com", "s4.com", "s3.com", "s2.com", "Other"};
    const Case cases[] = {
        {8, {"s0.com", "s1.com", "s2.com", "s3.com", "s4.com", "s5.com", "s6.com", "s7.com"}, {}},
        {9, seven, {"s1.com", "s0.com"}},
    };
    for (const auto& c : cases) {
        std::vector<ImportedItem> items;
        for (int s = 0; s < c.sites; ++s) {
            for (int p = 0; p <= s; ++p) {
                items.push_back(tab("https://" + std::string(p % 2 ? "www." : "") + "s" + std::to_string(s) +
                                    ".com/" + std::to_string(p)));
            }
        }
        const auto plan = io::organize(items, "Tabs", 8);
        EXPECT_EQ(test::planTopicNames(plan), c.topics);
        for (const auto& topic : plan.topics) {
            // Without folders the tabs are spread over topics of their own, so none of these is
            // the unfiled topic.
            EXPECT_FALSE(topic.isUnfiled);
            EXPECT_TRUE(topic.subtopics.empty());
            if (topic.name == "Other") {
                // Left-over sites sit directly in Other as site nodes, unlike left-over folders,
                // which become subtopics.
                EXPECT_EQ(test::planDomains(topic), c.otherSites);
            } else {
                ASSERT_EQ(topic.siteNodes.size(), 1u);
                EXPECT_EQ(topic.siteNodes[0].domain, topic.name);
            }
        }
    }
    EXPECT_TRUE(io::organize({}, "Empty", 8).topics.empty());
}

TEST(ImportOrganizerShapes, FolderTreesNestAndSitesGroupByDomain) {
    const auto plan = io::organize(
        {
            bookmark("https://www.news.com/1", {"A", "B", "C"}),
            bookmark("https://news.com/2", {"A", "B", "C"}),
            bookmark("https://direct.com/", {"A"}),
            bookmark("https://b.com/", {"A", "B"}),
            bookmark("https://lower.com/", {"a"}),
            bookmark("about:blank", {"A"}),
        },
        "Map", 8);
    // Folder names are compared with their case, so "A" and "a" give two topics although hosts
    // ignore case.
    ASSERT_EQ(test::planTopicNames(plan), (std::vector<std::string>{"A", "a"}));
    const auto& a = plan.topics[0];
    // Links that lie directly in a folder stay on that level beside its subfolders. An address
    // without a host, such as about:blank, is used whole as the name of its site node.
    EXPECT_EQ(test::planDomains(a), (std::vector<std::string>{"direct.com", "about:blank"}));
    ASSERT_EQ(test::planSubtopicNames(a), (std::vector<std::string>{"B"}));
    EXPECT_EQ(test::planDomains(a.subtopics[0]), (std::vector<std::string>{"b.com"}));
    ASSERT_EQ(test::planSubtopicNames(a.subtopics[0]), (std::vector<std::string>{"C"}));
    const auto& c = a.subtopics[0].subtopics[0];
    ASSERT_EQ(test::planDomains(c), (std::vector<std::string>{"news.com"}));
    EXPECT_EQ(c.siteNodes[0].pages.size(), 2u) << "www. and bare host share a site node";
}

TEST(ImportOrganizerShapes, ExistingPagesWithOneKeyBothStayInOneSiteNode) {
    auto first = bookmark("https://kept.com/p", {"Topic"});
    first.existingPageId = kExistingA;
    auto second = bookmark("https://kept.com/p/", {"Topic"});
    second.existingPageId = kExistingB;
    // The third bookmark is the same page without an existing id, so it is dropped, and the folder
    // "Elsewhere", which held nothing else, gives no topic.
    const auto plan = io::organize({first, second, bookmark("https://kept.com/p", {"Elsewhere"})}, "Map", 8);
    ASSERT_EQ(test::planTopicNames(plan), (std::vector<std::string>{"Topic"}));
    ASSERT_EQ(plan.topics[0].siteNodes.size(), 1u);
    EXPECT_EQ(plan.topics[0].siteNodes[0].pages.size(), 2u);
    EXPECT_EQ(plan.topics[0].siteNodes[0].pages[1].existingPageId, kExistingB);
}

// The nodes have no pages, as sorting and labelling depend on the domain alone.
std::vector<PlanSiteNode> sitesNamed(const std::vector<std::string>& names) {
    std::vector<PlanSiteNode> nodes;
    for (const auto& n : names) nodes.push_back(PlanSiteNode{n, {}, std::nullopt});
    return nodes;
}

TEST(ImportOrganizerBuckets, RunsAreSortedIgnoringCaseAndLabelledByInitials) {
    struct Case {
        std::vector<std::string> domains;
        std::size_t maxSites;
        std::vector<std::string> labels;
        std::vector<std::vector<std::string>> runs;
    };
    // A label joins the capital initials of the first and last site in a run, and is a single
    // letter when they agree. Digits and empty names count as "#", and accented letters are
    // capitalized too. With a limit of 1, three sites give three runs. Bee.com checks the sorting:
    // compared by bytes, its capital B would come before a.com.
    const Case cases[] = {
        {{"f.com", "a.com", "c.com"}, 12, {"A\u2013F"}, {{"a.com", "c.com", "f.com"}}},
        {{"c.com", "9gag.com", "a.com"}, 12, {"#\u2013C"}, {{"9gag.com", "a.com", "c.com"}}},
        {{"bb.com", "ba.com"}, 12, {"B"}, {{"ba.com", "bb.com"}}},
        {{"c.com", "Bee.com", "a.com"}, 1, {"A", "B", "C"}, {{"a.com"}, {"Bee.com"}, {"c.com"}}},
        {{"", "élan.com"}, 12, {"#\u2013\u00c9"}, {{"", "élan.com"}}},
        {{}, 12, {}, {}},
    };
    for (const auto& c : cases) {
        const auto buckets = io::alphabeticalBuckets(sitesNamed(c.domains), c.maxSites);
        std::vector<std::string> labels;
        std::vector<std::vector<std::string>> runs;
        for (const auto& b : buckets) {
            labels.push_back(b.name);
            runs.push_back(test::planDomains(b));
            EXPECT_TRUE(b.subtopics.empty());
        }
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(runs, c.runs);
    }
}

// Counting from 100 gives numbers of equal length, so sorting as text keeps the numeric order. The
// shared initial makes every bucket's label a plain "S".
std::vector<PlanSiteNode> numberedSites(int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back("s" + std::to_string(100 + i) + ".com");
    return sitesNamed(names);
}

TEST(ImportOrganizerBuckets, OversizedBoxesSplitBeforeTheirSubtopicsAndASecondPassChangesNothing) {
    const Uuid id = *Uuid::parse("FFFFFFFF-1111-4111-8111-000000000001");
    // The fields are name, subtopics, sites and source id; a topic has the unfiled flag before its
    // id. Big holds 20 sites against a limit of 12, while Kept around it holds just 5.
    PlanSubtopic big{"Big", {}, numberedSites(20), id};
    PlanTopic kept{"Kept", {big}, numberedSites(5), false, id};
    PlanTopic split{"Split", {PlanSubtopic{"Inner", {}, numberedSites(2), std::nullopt}}, numberedSites(25), true, id};
    PlanTopic exact{"Exact", {}, numberedSites(12), false, std::nullopt};
    const ImportPlan plan{"Map", {kept, split, exact}};

    // A box is split only above the limit: 20 sites give runs of 12 and 8, 25 give 12, 12 and 1,
    // and the 12 of Exact stay as they are.
    const auto once = io::subdivideOversizedNodes(plan, 12);
    ASSERT_EQ(test::planTopicNames(once), (std::vector<std::string>{"Kept", "Split", "Exact"}));
    EXPECT_EQ(once.topics[0].siteNodes.size(), 5u);
    // Kept comes back without its source id although its own five sites stay in place, and so does
    // the split box inside it.
    EXPECT_FALSE(once.topics[0].sourceBranchId);
    ASSERT_EQ(once.topics[0].subtopics.size(), 1u);
    EXPECT_TRUE(once.topics[0].subtopics[0].siteNodes.empty());
    EXPECT_FALSE(once.topics[0].subtopics[0].sourceSubtopicId);
    EXPECT_EQ(test::planSubtopicNames(once.topics[0].subtopics[0]), (std::vector<std::string>{"S", "S"}));
    const auto& s = once.topics[1];
    EXPECT_TRUE(s.isUnfiled);
    EXPECT_TRUE(s.siteNodes.empty());
    // The new buckets go in front of the subtopic that was already there, and equal labels are
    // left as they are, not numbered.
    ASSERT_EQ(test::planSubtopicNames(s), (std::vector<std::string>{"S", "S", "S", "Inner"}));
    EXPECT_EQ(s.subtopics[0].siteNodes.size(), 12u);
    EXPECT_EQ(s.subtopics[1].siteNodes.size(), 12u);
    EXPECT_EQ(s.subtopics[2].siteNodes.size(), 1u);
    EXPECT_EQ(once.topics[2].siteNodes.size(), 12u);
    // After one pass no box exceeds the limit, so a second pass must return an equal plan and not
    // nest buckets within buckets.
    EXPECT_EQ(io::subdivideOversizedNodes(once, 12), once);
}

}  // namespace
}  // namespace ombrel
