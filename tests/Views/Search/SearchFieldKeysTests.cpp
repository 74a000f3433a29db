// The keys the find bar's field and the expanding search field answer themselves.

#include "Views/Search/SearchFieldKeys.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

using namespace ombrel;

TEST(SearchFieldKeys, ReturnEnterTheArrowsAndEscapeOnBothPadsAndNothingElse) {
    struct Case {
        unsigned keyval;
        std::optional<SearchFieldKey> key;
    };
    const Case cases[] = {
        {GDK_KEY_Return, SearchFieldKey::submit}, {GDK_KEY_KP_Enter, SearchFieldKey::submit},
        {GDK_KEY_ISO_Enter, SearchFieldKey::submit}, {GDK_KEY_Up, SearchFieldKey::up},
        {GDK_KEY_KP_Up, SearchFieldKey::up},       {GDK_KEY_Down, SearchFieldKey::down},
        {GDK_KEY_KP_Down, SearchFieldKey::down},   {GDK_KEY_Escape, SearchFieldKey::escape},
        {GDK_KEY_Tab, std::nullopt},               {GDK_KEY_Left, std::nullopt},
        {GDK_KEY_KP_Right, std::nullopt},          {GDK_KEY_a, std::nullopt},
        {GDK_KEY_space, std::nullopt},             {GDK_KEY_Page_Down, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(searchFieldKey(c.keyval), c.key) << c.keyval;
}
