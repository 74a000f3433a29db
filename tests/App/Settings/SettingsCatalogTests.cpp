#include "App/Settings/SettingsCatalog.h"

#include "Models/SettingsManagerTestSupport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

using namespace ombrel;
using settings_catalog::RowKind;

namespace {

/// Every value a row can hold, as the control gives it.
std::vector<int> valuesOf(const settings_catalog::Row& row) {
    switch (row.kind) {
        case RowKind::toggle: return {0, 1, 0};
        case RowKind::menu:
        case RowKind::segmented: {
            std::vector<int> all;
            for (int i = static_cast<int>(row.options.size()) - 1; i >= 0; --i) all.push_back(i);
            return all;
        }
        case RowKind::stepper: {
            std::vector<int> all;
            for (int v = row.maximum; v >= row.minimum; --v) all.push_back(v);
            return all;
        }
        default: return {};
    }
}

class SettingsCardTest : public test::SettingsManagerTest, public ::testing::WithParamInterface<std::size_t> {};

}  // namespace

// For each card: every row's control value is written under the row's own key at once,
// and a store opened afresh over that file shows the row the value stored there.
TEST_P(SettingsCardTest, EachRowWritesItsKeyAndTheStoredKeyDrivesTheRow) {
    const auto& card = settings_catalog::cards().at(GetParam());
    SCOPED_TRACE(card.title);
    auto settings = open();
    for (const auto& row : card.rows) {
        const auto values = valuesOf(row);
        if (values.empty()) continue;
        SCOPED_TRACE(row.title);
        ASSERT_FALSE(row.key.empty());
        ASSERT_TRUE(row.read && row.write && row.follow);
        int followed = 0;
        auto connection = row.follow(*settings, [&] { ++followed; });
        for (const int value : values) {
            const auto before = defaults.value(row.key);
            row.write(*settings, value);
            EXPECT_EQ(row.read(*settings), value);
            ASSERT_TRUE(defaults.contains(row.key)) << "written at once";
            if (before) {
                EXPECT_NE(*defaults.value(row.key), *before) << value;
            }
            defaults.flush();
            platform::DefaultsStore reread(defaults.file());
            SettingsManager fresh(reread, secrets, [] { return std::nullopt; });
            EXPECT_EQ(row.read(fresh), value) << "the stored key drives the row";
        }
        EXPECT_EQ(followed, static_cast<int>(values.size())) << "the row follows its setting";
        connection.disconnect();
    }
}

INSTANTIATE_TEST_SUITE_P(Cards, SettingsCardTest, ::testing::Range<std::size_t>(0, settings_catalog::cards().size()),
                         [](const auto& info) {
                             std::string name;
                             for (const char c : settings_catalog::cards().at(info.param).title)
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

// The cards and their order, the two cards openers ask for, and the dimmed row.
TEST(SettingsCatalog, TheCardsTheirSectionsAndTheRowThatWaitsForAnother) {
    std::vector<std::string> titles;
    for (const auto& card : settings_catalog::cards()) titles.push_back(card.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Search", "Downloads", "Privacy & Security", "Autofill", "AI Features",
                                                "Agents", "Agent Chat", "Ombrel Organize", "Mindmap",
                                                "Default Browser", "Sharing", "About"}));
    EXPECT_EQ(settings_catalog::cardForSection("agentsSection")->title, "Agents");
    EXPECT_EQ(settings_catalog::cardForSection("aboutSection")->title, "About");
    EXPECT_EQ(settings_catalog::cardForSection("nowhereSection"), nullptr);
    EXPECT_EQ(settings_catalog::cardForSection(""), nullptr);

    test::TempDir dir;
    platform::DefaultsStore defaults(dir / "defaults.json");
    test::MemorySecretStore secrets;
    SettingsManager settings(defaults, secrets, [] { return std::nullopt; });
    const auto& privacy = settings_catalog::cards().at(2);
    const auto& advanced = privacy.rows.at(1);
    ASSERT_EQ(advanced.title, "Advanced Cookie Rejection");
    advanced.write(settings, 1);
    settings.autoCookieRejection = false;
    EXPECT_FALSE(advanced.enabled(settings));
    EXPECT_EQ(advanced.read(settings), 1) << "it keeps its value while it cannot be changed";
    settings.autoCookieRejection = true;
    EXPECT_TRUE(advanced.enabled(settings));

    // Every setting the pane shows is on exactly one row.
    std::set<std::string> keys;
    for (const auto& card : settings_catalog::cards())
        for (const auto& row : card.rows)
            if (row.kind != RowKind::special && !row.key.empty()) {
                EXPECT_TRUE(keys.insert(row.key).second) << row.key;
            }
}
