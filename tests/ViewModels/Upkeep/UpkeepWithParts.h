#pragma once
// A real topic upkeep over a part test's world with the real parts below it
// (`RealTopicUpkeep`: the choice of AI backend holding a scripted backend, the topics'
// suggestions; here also the page capture on a recording host and the activation over
// the real page loader, live web views and link veil), and what it hands on recorded:
// the pages it passes on for filing and pinning, the refinements and suggestion
// refreshes it asks for and the texts it sends for vectors. For the upkeep's own tests
// and for the page filer's above it.

#include "Support/PageVectorText.h"
#include "ViewModels/Capture/PageCaptureFixture.h"
#include "ViewModels/Loading/FakeActivatorHost.h"
#include "ViewModels/TopicUpkeepFixture.h"

#include <memory>
#include <string>
#include <vector>

namespace ombrel::test {

class UpkeepWithParts : protected HeardFromUpkeep {
protected:
    /// Makes the parts and the upkeep over the world, once it has started.
    void makeUpkeep(BrowserPartTest& world) {
        captureHost.graph = world.graph;
        // The text each page's vector would be made from, as it is when handed on.
        captureHost.onEmbedding = [this, graph = world.graph](const Page& page, const SiteNode& siteNode) {
            textsForVectors.push_back(pageVectorText(*graph, siteNode.id, page.id));
        };
        capture = std::make_unique<PageCapture>(captureHost);
        veilHost = std::make_unique<FakeVeilHost>(world, pane.probeWebView);
        veil = std::make_unique<RealLinkVeil>(world, *veilHost, pane);
        activationHost = std::make_unique<FakeActivatorHost>(world);
        activator = std::make_unique<PageActivator>(*activationHost, veil->activatorParts(*world.history),
                                                    pane.viewState(world.currentSiteNode));
        HeardFromUpkeep& heard = *this;
        parts = std::make_unique<RealTopicUpkeep>(world, *capture, *activator, heard);
        upkeep = parts->upkeep.get();
        ai = parts->ai.get();
        suggestions = parts->suggestions.get();
        backend = parts->backend;
    }
    /// Ends the upkeep and its parts once the summaries' store is idle.
    void endUpkeep() {
        upkeep = nullptr;
        ai = nullptr;
        suggestions = nullptr;
        parts.reset();
        activator.reset();
        activationHost.reset();
        veil.reset();
        veilHost.reset();
        capture.reset();
        captureHost.closing.cancel();
    }

    FakeCaptureHost captureHost;
    std::unique_ptr<PageCapture> capture;
    /// The page pane the activation moves (the site node on show is the world's).
    ActivatorPane pane;
    std::unique_ptr<FakeVeilHost> veilHost;
    std::unique_ptr<RealLinkVeil> veil;
    std::unique_ptr<FakeActivatorHost> activationHost;
    std::unique_ptr<PageActivator> activator;
    std::unique_ptr<RealTopicUpkeep> parts;
    TopicUpkeep* upkeep = nullptr;
    AIBackendSelector* ai = nullptr;
    TopicSuggestions* suggestions = nullptr;
    /// The backend the choice holds: it names, refines, summarises and analyses.
    std::shared_ptr<ScriptedAIBackend> backend;
    std::vector<std::string> textsForVectors;
};

}  // namespace ombrel::test
