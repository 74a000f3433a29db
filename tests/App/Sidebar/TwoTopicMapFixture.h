#pragma once

#include "ViewModels/BrowserViewModelFixture.h"

namespace ombrel::test {

/// A launched browser over a real map graph of two topics, "Birds" and "Boats", each
/// with one site node.
class TwoTopicMapTest : public BrowserViewModelTest {
protected:
    void SetUp() override {
        BrowserViewModelTest::SetUp();
        launch();
        scheduler.runUntilIdle();
        birds = addSiteNode("Birds", {"https://birds.example/"});
        boats = addSiteNode("Boats", {"https://boats.example/"});
        birdsTopic = viewModel->findBranchContaining(birds.id)->id;
        boatsTopic = viewModel->findBranchContaining(boats.id)->id;
    }

    SiteNode birds, boats;
    Uuid birdsTopic, boatsTopic;
};

}  // namespace ombrel::test
