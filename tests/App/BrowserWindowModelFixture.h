#pragma once

#include "App/BrowserWindowModel.h"
#include "App/RootActions.h"
#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "Services/Organise/OrganiseApprovalCoordinator.h"

#include "ViewModels/BrowserViewModelFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace ombrel::test {

/// A root view over a real browser view model, graph and settings on the manual clock.
/// The view model is started with the first launch's search modal put away; a case
/// makes the root view (`makeRoot`) once the settings it starts from are in place.
class BrowserWindowModelTestBase : public BrowserViewModelTest {
protected:
    void SetUp() override {
        BrowserViewModelTest::SetUp();
        beforeLaunch();
        launch();
        settle();
        // The view model opens the search modal on an empty map at start; the cases
        // begin without it.
        viewModel->showSearchModal = false;
        settle();
    }
    void TearDown() override {
        actions.reset();
        root.reset();
        BrowserViewModelTest::TearDown();
    }
    /// What a fixture sets up before the view model starts (a clock of its own).
    virtual void beforeLaunch() {}

    app::BrowserWindowModel& makeRoot(app::BrowserWindowModel::Environment environment = {}) {
        root = std::make_unique<app::BrowserWindowModel>(*viewModel, *settings, std::move(environment));
        root->setCoordinatorsForTesting(&organise, &mcp);
        return *root;
    }
    /// The root view with the pane actions over it.
    void makeRootWithActions() {
        makeRoot();
        actions = std::make_unique<app::RootActions>(*root, scheduler);
    }
    void settle() { scheduler.runUntilIdle(); }
    const app::RootState& state() const { return root->state(); }

    OrganiseApprovalCoordinator organise;
    MCPPermissionPromptCoordinator mcp;
    std::unique_ptr<app::BrowserWindowModel> root;
    std::unique_ptr<app::RootActions> actions;
};

}  // namespace ombrel::test
