/*
 * Builds the context menus for topic boxes, site node cards and subtopic boxes, and the removal
 * questions, then checks their titles, order, icons and ticks. A menu function turns a model or a
 * few flags and callbacks into a list of items, some with children, and the tests press an item by
 * calling its action. Callbacks are put on the model before the menu under test is built. In the
 * title lists, "—" stands for a separator, which takes up an index like any other item.
 */
#include <gtest/gtest.h>

#include "App/Nodes/NodeMenus.h"
#include "Models/BranchStyle.h"
#include "Models/NodeCharacter.h"

using namespace ombrel;

namespace {
// Searches one level only and returns the first match, so "Colour" means the first colour row. The
// reference points into the list passed in, which must outlive it. On a miss the failure is
// recorded but the test goes on, so a static empty item is returned to keep the reference valid.
const NodeMenuItem& find(const std::vector<NodeMenuItem>& items, const std::string& title) {
    for (const auto& i : items)
        if (i.title == title) return i;
    static NodeMenuItem none;
    ADD_FAILURE() << "no item " << title;
    return none;
}
}  // namespace

TEST(TopicBoxMenu, ContentsByState) {
    TopicBoxMenuModel m;
    m.palette = {RgbaColor::rgb(1, 0, 0), RgbaColor::rgb(0, 1, 0), RgbaColor::rgb(0, 0, 1), RgbaColor::rgb(1, 1, 0),
                 RgbaColor::rgb(0, 1, 1), RgbaColor::rgb(1, 0, 1), RgbaColor::rgb(0, 0, 0), RgbaColor::rgb(1, 1, 1),
                 RgbaColor::rgb(.5, 0, 0), RgbaColor::rgb(0, .5, 0)};
    // The sixth of ten colours, so the ticked one falls in the second row and not at the start of
    // a row.
    m.color = m.palette[5];
    // Only top-level titles are compared. With no target maps and no organise callback, "Move
    // To..." and "Organize This Topic" are left out altogether.
    const std::vector<std::string> plain = {"Explore From Here", "Pack Up", "—", "Share Topic...",
                                            "Generate Topic Summary", "—", "Pin", "Hide Other Topics",
                                            "Merge Into...", "Upgrade To Map", "Close Topic", "Character",
                                            "Branch Style", "—", "Colour", "Colour", "Colour"};
    EXPECT_EQ(menuTitles(topicBoxMenu(m)), plain);

    // The callback does nothing, but its presence is what makes the organise item appear.
    m.onOrganise = [] {};
    // Two maps share a name and differ only in id; both must stay in the list.
    m.availableTargetMaps = {{2, "Work"}, {3, "Work"}};
    m.isCollapsed = m.isPinned = m.hasSummary = true;
    const auto full = topicBoxMenu(m);
    const std::vector<std::string> titles = {"Explore From Here", "Unpack", "—", "Share Topic...",
                                             "Regenerate Topic Summary", "Organize This Topic", "—", "Unpin",
                                             "Hide Other Topics", "Merge Into...", "Move To...", "Upgrade To Map",
                                             "Close Topic", "Character", "Branch Style", "—",
                                             "Colour", "Colour", "Colour"};
    EXPECT_EQ(menuTitles(full), titles);
    EXPECT_EQ(find(full, "Unpack").icon, "shippingbox");
    EXPECT_EQ(find(full, "Unpin").icon, "pin.slash");
    EXPECT_EQ(menuTitles(find(full, "Move To...").children), (std::vector<std::string>{"Work", "Work"}));
    // Colour rows of 4, 4 and 2; the topic's own colour is on.
    const auto& rows = full;
    std::vector<std::size_t> sizes;
    int on = 0;
    for (const auto& r : rows)
        if (r.title == "Colour") {
            sizes.push_back(r.children.size());
            // Adds each tick as 0 or 1, so the sum over all rows shows that exactly one colour is
            // on.
            for (const auto& s : r.children) on += s.checked;
        }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4, 4, 2}));
    EXPECT_EQ(on, 1);

    m.isHistoricalView = true;
    EXPECT_TRUE(topicBoxMenu(m).empty());
    // The historical flag is still set, so this also shows that being deleted takes precedence:
    // the menu goes from empty to "Restore".
    m.isDeleted = true;
    EXPECT_EQ(menuTitles(topicBoxMenu(m)), (std::vector<std::string>{"Restore"}));
}

TEST(TopicBoxMenu, PickersCallTheirCallbacks) {
    TopicBoxMenuModel m;
    // An empty optional is a choice in its own right here: it records that the topic went back to
    // having no character.
    std::vector<std::optional<NodeCharacter>> chosen;
    std::vector<std::int64_t> moved, recoloured;
    m.onSetCharacter = [&](std::optional<NodeCharacter> c) { chosen.push_back(c); };
    m.onMoveToMap = [&](std::int64_t id) { moved.push_back(id); };
    // The callback gets the index in the palette, not the colour, so pressing the second swatch
    // below gives 1.
    m.onRecolor = [&](std::int64_t i) { recoloured.push_back(i); };
    m.availableTargetMaps = {{7, "Seven"}};
    m.palette = {RgbaColor::rgb(1, 0, 0), RgbaColor::rgb(0, 1, 0)};
    const auto menu = topicBoxMenu(m);
    const auto& characters = find(menu, "Character").children;
    ASSERT_EQ(characters.size(), 5u);
    EXPECT_TRUE(characters[0].checked);  // no character: "rectangle" is on
    EXPECT_EQ(characters[0].icon, "rectangle");
    characters[1].action();
    characters[0].action();
    characters[0].action();  // choosing the one already on calls again
    EXPECT_EQ(chosen, (std::vector<std::optional<NodeCharacter>>{NodeCharacter::spiky, std::nullopt, std::nullopt}));
    find(menu, "Move To...").children[0].action();
    EXPECT_EQ(moved, (std::vector<std::int64_t>{7}));
    find(menu, "Colour").children[1].action();
    EXPECT_EQ(recoloured, (std::vector<std::int64_t>{1}));
    // Absent callbacks: listed, and doing nothing.
    find(menu, "Upgrade To Map").action();
    const auto& styles = find(menu, "Branch Style").children;
    ASSERT_EQ(styles.size(), 5u);
    EXPECT_EQ(styles[3].icon, "waveform.path.ecg");
}

TEST(SiteNodeCardMenu, ContentsByState) {
    SiteNodeCardMenuModel m;
    // Groups with nothing to show take their separator with them, so the short menu has no leading
    // or doubled "—".
    EXPECT_EQ(menuTitles(siteNodeCardMenu(m)), (std::vector<std::string>{"Character", "—", "Close"}));
    m.hasChildren = m.canMakeSubtopic = m.canMakeTopic = m.hasSubtopicsInBranch = m.canMoveToSubtopic = true;
    m.hasSiblings = true;
    m.effectiveStyle = NodeCharacter::cloud;
    const auto menu = siteNodeCardMenu(m);
    EXPECT_EQ(menuTitles(menu), (std::vector<std::string>{"Pack Up", "—", "Insert Subtopic", "Move to Subtopic...",
                                                          "—", "Start As New Topic", "—", "Character", "—",
                                                          "Close Siblings", "Close"}));
    EXPECT_TRUE(find(menu, "Close").destructive);
    std::vector<std::optional<NodeCharacter>> chosen;
    m.onSetCharacter = [&](std::optional<NodeCharacter> c) { chosen.push_back(c); };
    // The first menu was made before the callback was set, so the menu is built again to get items
    // that report to it.
    const auto withCallback = siteNodeCardMenu(m);
    const auto& characters = find(withCallback, "Character").children;
    EXPECT_FALSE(characters[0].checked);
    // Index 3 is cloud, the effective style set above, so the tick moves away from the rectangle
    // at index 0.
    EXPECT_TRUE(characters[3].checked);
    characters[0].action();  // on a card the rectangle stores plain
    EXPECT_EQ(chosen, (std::vector<std::optional<NodeCharacter>>{NodeCharacter::plain}));
    m.isHistoricalView = true;
    EXPECT_TRUE(siteNodeCardMenu(m).empty());
}

TEST(SubtopicBoxMenu, ContentsByState) {
    SubtopicBoxMenuModel m;
    EXPECT_EQ(menuTitles(subtopicBoxMenu(m)),
              (std::vector<std::string>{"Explore From Here", "—", "Move To New Topic", "—", "Remove"}));
    // Together these flags add "Unpack" and "Merge Into..." to the short menu; the packed-up state
    // chooses "Unpack" over "Pack Up".
    m.hasChildren = m.hasSiblings = m.isCollapsed = true;
    EXPECT_EQ(menuTitles(subtopicBoxMenu(m)), (std::vector<std::string>{"Explore From Here", "Unpack", "—",
                                                                        "Move To New Topic", "Merge Into...", "—",
                                                                        "Remove"}));
    m.isHistoricalView = true;
    EXPECT_TRUE(subtopicBoxMenu(m).empty());
    // As with the topic box, deleted wins over historical, which is still set.
    m.isDeleted = true;
    EXPECT_EQ(menuTitles(subtopicBoxMenu(m)), (std::vector<std::string>{"Restore"}));
}

TEST(RemovalQuestions, OptionsFollowTheNode) {
    // Having children takes precedence over being a root: the last two cases expect the same
    // titles, and "Remove this topic" is offered only for a root without children.
    struct Case {
        bool hasChildren, isRoot;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {false, false, {"Remove this domain?", "—", "Remove this only", "—", "Cancel"}},
        {false, true, {"Remove this domain?", "—", "Remove this only", "Remove this topic", "—", "Cancel"}},
        {true, false, {"Remove this domain?", "—", "Remove this only", "Remove with all children", "—", "Cancel"}},
        {true, true, {"Remove this domain?", "—", "Remove this only", "Remove with all children", "—", "Cancel"}},
    };
    for (const Case& c : cases) EXPECT_EQ(menuTitles(pruneOptionsMenu(c.hasChildren, c.isRoot, {}, {}, {})), c.titles);
    int whole = 0;
    // Only the second callback is filled in, to prove that the item for removing the whole topic
    // is wired to it.
    const auto root = pruneOptionsMenu(false, true, {}, [&] { ++whole; }, {});
    // Separators count, so index 3 is "Remove this topic", after the question, a separator and
    // "Remove this only".
    root[3].action();
    EXPECT_EQ(whole, 1);
    // The question is an item too, but a disabled one, so it serves as a heading that cannot be
    // chosen.
    EXPECT_FALSE(root[0].enabled);
    EXPECT_EQ(menuTitles(subtopicRemoveOptionsMenu(false, {}, {}, {})),
              (std::vector<std::string>{"Remove this subtopic?", "—", "Keep contents", "—", "Cancel"}));
}
