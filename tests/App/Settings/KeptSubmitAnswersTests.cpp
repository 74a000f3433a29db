#include "App/Settings/KeptSubmitAnswers.h"

#include "Platform/DefaultsStore.h"
#include "Services/Agent/SubmitAnswerStore.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

using namespace ombrel;
using KeptLine = app::KeptSubmitAnswers::Line;

// The answers the agent keeps in the settings file are listed as the settings show
// them; Remove forgets the one answer in that file, and every change is told.
TEST(KeptSubmitAnswers, ListsTheAgentsKeptAnswersAndForgetsOne) {
    test::TempDir dir;
    platform::DefaultsStore defaults{dir / "defaults.json"};
    SubmitAnswerStore agent(defaults);
    app::KeptSubmitAnswers kept(defaults);
    int changes = 0;
    const auto observing = kept.observe([&] { ++changes; });
    EXPECT_TRUE(kept.all().empty());

    agent.keep({"shop.example", "page_click", "Place order", true});
    agent.keep({"mail.example", "page_type", "Search", false});
    agent.keep({"mail.example", "page_click", "", true});
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(kept.all(), (std::vector<KeptLine>{{"Click a button", "mail.example", true, "page_click", ""},
                                             {"Type in “Search” and press Enter", "mail.example", false, "page_type", "Search"},
                                             {"Click “Place order”", "shop.example", true, "page_click", "Place order"}}));

    kept.forget(kept.all()[1]);
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(agent.answer("mail.example", "page_type", "Search"), std::nullopt) << "the agent asks again";
    EXPECT_EQ(agent.answer("mail.example", "page_click", ""), true);
    EXPECT_EQ(app::KeptSubmitAnswers(defaults).all().size(), 2u);
}
