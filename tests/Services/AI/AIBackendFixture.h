#pragma once

#include "Platform/DefaultsStore.h"
#include "Platform/HttpClient.h"
#include "Models/AIEndpoints.h"
#include "Services/AI/ModelResolver.h"
#include "Support/AIProviderTestServer.h"
#include "Support/AwaitTask.h"
#include "Support/MainSchedulerFixture.h"
#include "Support/TempDir.h"

namespace ombrel::test {

/// A provider stand-in on 127.0.0.1, a real HTTP client, a resolver over a defaults
/// file in a temporary folder, and endpoints that point at the stand-in with
/// time-outs cut to a tenth (a reply that never comes fails after about a second).
class AIBackendTest : public MainSchedulerTest {
protected:
    AIEndpoints endpoints() const {
        AIEndpoints e;
        e.anthropicBase = server.base();
        e.openaiBase = server.base();
        e.localModelBase = server.base();
        e.timeoutScale = 0.1;
        return e;
    }
    template <typename T>
    TaskOutcome<T> run(platform::Task<T> task) {
        return awaitTask(scheduler, std::move(task));
    }

    TempDir dir;
    platform::DefaultsStore defaults{dir.path() / "defaults.json"};
    ModelResolver resolver{defaults};
    platform::HttpClient client{"OmbrelTests/1"};
    AIProviderTestServer server;
};

}  // namespace ombrel::test
