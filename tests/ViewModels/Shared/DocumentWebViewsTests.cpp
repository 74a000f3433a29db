/*
 * Checks how a changed document is reloaded in the web views that show it, and which page may ask
 * for an action on a record. The reload tests register fake web views, call reloadActiveDocument()
 * first and pass the view it returns to reloadBoundDocument(), which needs it to avoid a second
 * reload of the same view. The action test feeds message bodies and sender addresses to
 * readOwnDocumentAction(). Both functions that compare addresses get showsTestDocument as the rule
 * tying an address to a record.
 */
#include "ViewModels/Shared/DocumentWebViews.h"

#include "Services/Webviews/WebViewRegistry.h"
#include "Support/FakeWebView.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace ombrel {
namespace {

using test::FakeWebView;

const Uuid kRecord = *Uuid::parse("0b5c1a2e-9f3d-4c7a-8e21-6d4f0a9b3c11");
const Uuid kOther = *Uuid::parse("f00dcafe-1234-4abc-9def-00112233aabb");

Url documentOf(const Uuid& id) { return *Url::parse("ombrel-doc://test-document/" + id.toString()); }

/// The test's documents: "ombrel-doc://test-document/<id>".
bool showsTestDocument(const Url& address, const Uuid& id) { return address == documentOf(id); }

TEST(DocumentWebViews, TheActiveViewOfTheDocumentAndItsBoundViewReloadOnceEach) {
    enum class Bound { toActive, toOther, none };
    struct Case {
        const char* name;
        // The other view shows the record's document in every row, so a row that expects no reload
        // of it proves that an inactive view is reached through its binding and not through its
        // address.
        std::optional<Url> activeShows;  // none: the active web view has no address
        Bound bound;
        int activeReloads;
        int otherReloads;
    };
    // In the first row one view is both active and bound: the first call reloads it and returns
    // it, the second call sees the same view and leaves the count at 1. In the last row the active
    // view shows another document, so the first call returns null and the binding alone brings the
    // one reload.
    const Case cases[] = {
        {"active shows it and is the bound one", documentOf(kRecord), Bound::toActive, 1, 0},
        {"active shows it, bound elsewhere", documentOf(kRecord), Bound::toOther, 1, 1},
        {"active shows another record's document", documentOf(kOther), Bound::toOther, 0, 1},
        {"active shows an ordinary page", Url::parse("https://example.com/"), Bound::toOther, 0, 1},
        {"active shows it, no bound view", documentOf(kRecord), Bound::none, 1, 0},
        {"active has no address", std::nullopt, Bound::toOther, 0, 1},
        {"active shows another document but is the bound one", documentOf(kOther), Bound::toActive, 1, 0},
    };
    for (const auto& c : cases) {
        auto registry = WebViewRegistry::createForTesting();
        auto active = std::make_shared<FakeWebView>();
        if (c.activeShows) active->setUrl(*c.activeShows);
        const Uuid activeId = registry->registerWebView(active);
        // The view is made active before the second one is registered, and the rows rely on it
        // still being active afterwards.
        registry->setWebViewActive(*active, WebViewRegistry::DisplacedWebViewDisposition::keep);
        auto other = std::make_shared<FakeWebView>();
        other->setUrl(documentOf(kRecord));
        const Uuid otherId = registry->registerWebView(other);
        std::optional<Uuid> bound;
        if (c.bound != Bound::none) bound = c.bound == Bound::toActive ? activeId : otherId;

        const auto reloaded = reloadActiveDocument(*registry, kRecord, showsTestDocument);
        // An empty optional compares unequal to an address, so the row without an address expects
        // null here.
        EXPECT_EQ(reloaded == active, c.activeShows == documentOf(kRecord)) << c.name;
        reloadBoundDocument(*registry, bound, reloaded);

        EXPECT_EQ(active->reloadCount, c.activeReloads) << c.name;
        EXPECT_EQ(other->reloadCount, c.otherReloads) << c.name;
    }
}

TEST(DocumentWebViews, WithoutAnActiveViewOnlyTheBoundOneReloads) {
    auto registry = WebViewRegistry::createForTesting();
    auto bound = std::make_shared<FakeWebView>();
    const Uuid boundId = registry->registerWebView(bound);
    const auto reloaded = reloadActiveDocument(*registry, kRecord, showsTestDocument);
    EXPECT_EQ(reloaded, nullptr);
    reloadBoundDocument(*registry, boundId, reloaded);
    reloadBoundDocument(*registry, Uuid::random(), reloaded);  // a web view gone from the pool: nothing
    EXPECT_EQ(bound->reloadCount, 1);
}

// A request is taken when the body is an object with an action and a valid record id, and the
// sender's address is the document of that same record. Each refused row breaks one of these
// conditions.
TEST(DocumentAction, OnlyTheDocumentOfTheRecordNamedMayAsk) {
    const nlohmann::json own = {{"action", "publish"}, {"recordId", kRecord.toString()}};
    struct Case {
        const char* name;
        nlohmann::json body;
        std::optional<Url> sender;
        bool taken;
    };
    const Case cases[] = {
        {"its own document", own, documentOf(kRecord), true},
        {"another record's document", own, documentOf(kOther), false},
        {"an ordinary page", own, Url::parse("https://example.com/"), false},
        {"a page without an address", own, std::nullopt, false},
        {"an id that is no UUID", {{"action", "publish"}, {"recordId", "x"}}, documentOf(kRecord), false},
        {"no action", {{"recordId", kRecord.toString()}}, documentOf(kRecord), false},
        {"not an object", nlohmann::json("publish"), documentOf(kRecord), false},
    };
    for (const auto& c : cases) {
        const auto asked = readOwnDocumentAction(c.body, "recordId", c.sender, showsTestDocument, "testAction");
        // The fatal check ends the test on a mismatch; the reads below still need their guard,
        // because refused rows hold no value.
        ASSERT_EQ(asked.has_value(), c.taken) << c.name;
        if (asked) {
            EXPECT_EQ(asked->name, "publish");
            EXPECT_EQ(asked->id, kRecord);
        }
    }
}

}  // namespace
}  // namespace ombrel
