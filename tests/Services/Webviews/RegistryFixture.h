/*
 * Sets up a pool of fake web views that tests can drive without a browser engine. SetUp points the
 * standard defaults at a store in a temporary directory and the clock at the member now, and only
 * then creates the registry. A test moves time by assigning now. TearDown drops the registry first
 * and undoes the process-wide settings after it.
 */
#pragma once

#include "Models/SettingsManager.h"
#include "Platform/Date.h"
#include "Platform/DefaultsStore.h"
#include "Services/Webviews/WebViewLog.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Support/FakeWebView.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

namespace ombrel::test {

/// A separate pool whose web views are fakes, with logging switched on and a test clock.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<platform::DefaultsStore>(dir / "defaults.json");
        defaults->set("WebViewLoggingEnabled", true);
        platform::DefaultsStore::setStandardForTesting(defaults.get());
        WebViewLog::resetForTesting();
        // The provider reads now on each call, so an assignment takes effect at once. It captures
        // this, so it must be removed before the fixture is destroyed.
        Date::setNowProviderForTesting([this] { return now; });
        registry = WebViewRegistry::createForTesting();
        registry->makeWebView = [this] {
            auto view = std::make_shared<FakeWebView>();
            // This second reference keeps a view alive after the registry has let it go.
            made.push_back(view);
            return view;
        };
    }
    void TearDown() override {
        registry.reset();
        Date::setNowProviderForTesting({});
        // The shared settings made over these defaults go with them.
        SettingsManager::resetSharedForTesting();
        // The standard store is a raw pointer to defaults, so it is cleared while defaults still
        // exists.
        platform::DefaultsStore::setStandardForTesting(nullptr);
        WebViewLog::resetForTesting();
    }

    static Url url(const std::string& text) { return *Url::parse(text); }
    static FakeWebView& fake(const platform::WebViewPtr& view) { return static_cast<FakeWebView&>(*view); }
    WebViewState stateOf(const platform::WebView& view) const {
        // Both lookups are dereferenced unchecked, so the view must still be in the pool.
        return registry->entry(*registry->getWebViewId(view))->state;
    }
    /// A pooled view under a key, loaded and marked finished (state ready).
    platform::WebViewPtr readyView(const std::string& address, const std::optional<Uuid>& siteNode) {
        auto view = registry->getOrCreateWebView(url(address), siteNode).webView;
        fake(view).finishLoad(url(address));
        registry->markWebViewFinishedLoading(*view);
        return view;
    }

    TempDir dir;
    LogCapture log;
    std::unique_ptr<platform::DefaultsStore> defaults;
    Date now = Date::fromUnixSeconds(1'800'000'000);
    std::unique_ptr<WebViewRegistry> registry;
    std::vector<std::shared_ptr<FakeWebView>> made;
};

}  // namespace ombrel::test
