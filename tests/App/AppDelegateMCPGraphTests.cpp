/*
 * Checks that the graph tools of a started MCP registry follow the lifetime of a BrowserViewModel.
 * Each test launches the delegate, starts the server and calls one tool three times: before a view
 * model is installed, while it lives and after its scope has ended. The first and last calls must
 * fail with the same message, so a missing map and a destroyed one look alike to the client.
 */
#include "App/AppDelegateTestSupport.h"
#include "MCP/MCPToolRegistry.h"
#include "Support/AwaitTask.h"
#include "Support/LocalHttpServer.h"
#include "Models/MindmapGraph.h"
#include "ViewModels/BrowserViewModel.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ombrel::test {
namespace {

class AppDelegateMCPGraph : public AppDelegateTest {
protected:
    void start() {
        // A single port that was unused a moment ago keeps the tests off fixed ports that another
        // process may hold.
        delegate->mcpPortCandidates = {LocalHttpServer::unusedPort()};
        settings->mcpServerEnabled = true;
        delegate->startMCPServerIfEnabled();
        // The start finishes asynchronously; a tool dispatched before the registry exists would go
        // through a null pointer.
        runMainUntil(scheduler, [&] { return static_cast<bool>(delegate->mcpRegistry); });
    }
    TaskOutcome<std::optional<nlohmann::json>> listMaps() {
        return awaitTask(scheduler, delegate->mcpRegistry->dispatchTool("list_maps", std::nullopt, session));
    }
    std::shared_ptr<MCPSession> session = std::make_shared<MCPSession>("tests");
};

// The program starts the server at launch, before the window's view model exists.
TEST_F(AppDelegateMCPGraph, TheServersReadToolsReadTheViewModelHandedInAfterTheStart) {
    launch();
    start();
    ASSERT_TRUE(delegate->mcpRegistry);
    EXPECT_TRUE(delegate->mcpRegistry->hasHandler("read_page_content"));
    EXPECT_EQ(listMaps().errorText(), "the map is not available");

    {
        // The enclosing braces end the view model's life before the last call, while the registry
        // stays up.
        BrowserViewModel viewModel;
        delegate->installMCPGraph(viewModel);
        const auto answered = listMaps();
        EXPECT_FALSE(answered.error) << answered.errorText();
        // Two optionals are nested here: the task may have no outcome value, and the tool may
        // answer with none. Both must be filled before the double dereference.
        ASSERT_TRUE(answered.value && *answered.value);
        EXPECT_TRUE((**answered.value).is_array());
        ASSERT_TRUE(delegate->mcpNameResolver);
    }
    // The view model gone, the tools say so instead of reading freed memory.
    EXPECT_EQ(listMaps().errorText(), "the map is not available");
    delegate->stopMCPServer();
}

// The server's write tools change the map of the view model handed in, as its own edits do.
TEST_F(AppDelegateMCPGraph, TheServersWriteToolsChangeTheViewModelsMap) {
    launch();
    start();
    const auto create = [&] {
        return awaitTask(scheduler,
                         delegate->mcpRegistry->dispatchTool("create_topic", nlohmann::json{{"name", "Kites"}}, session));
    };
    EXPECT_EQ(create().errorText(), "the map is not available");
    {
        BrowserViewModel viewModel;
        delegate->installMCPGraph(viewModel);
        const auto created = create();
        ASSERT_FALSE(created.error) << created.errorText();
        ASSERT_TRUE(created.value && *created.value);
        const std::string id = (**created.value)["branchId"];
        bool found = false;
        // The tool returns the id as text, so each topic's id is converted before the comparison.
        for (const auto& topic : viewModel.mindmap()->branches()) found = found || topic.id.toString() == id;
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(create().errorText(), "the map is not available");
    delegate->stopMCPServer();
}

}  // namespace
}  // namespace ombrel::test
