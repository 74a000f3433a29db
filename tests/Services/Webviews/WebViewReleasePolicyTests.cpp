/*
 * Checks which live web views are picked for release when more are open than a limit allows. The
 * helpers build numbered views with a chosen age and, where wanted, one flag that keeps the view
 * alive. The table gives the expected picks as indexes into its views; the loop turns these into
 * ids and compares them with the policy's answer as vectors, so a right set in the wrong order
 * fails too.
 */
#include "Services/Webviews/WebViewReleasePolicy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ombrel;
using ombrel::WebViewReleasePolicy::LiveWebView;

namespace {

/// Live views, the bound, and the views expected to go (indexes, in release order).
struct ReleaseCase {
    const char* name;
    std::vector<LiveWebView> views;
    std::size_t limit;
    std::vector<int> released;  // indexes into `views`, in release order
};

LiveWebView view(int index, double accessed) {
    LiveWebView v;
    // The index must stay a single digit: eleven zeros plus one digit fill the twelve places of
    // the last UUID group, and a longer index would no longer parse.
    v.id = Uuid::parse("00000000-0000-4000-8000-" + std::string(11, '0') + std::to_string(index)).value();
    // `accessed` is an offset in seconds from a fixed base, so a smaller number means used longer
    // ago.
    v.lastAccessTime = Date::fromUnixSeconds(1'800'000'000 + accessed);
    return v;
}

template <typename Mark>
LiveWebView marked(int index, double accessed, Mark mark) {
    auto v = view(index, accessed);
    mark(v);
    return v;
}

}  // namespace

TEST(WebViewReleasePolicy, ReleasesTheLeastRecentlyUsedViewsThatMayGo) {
    const auto onScreen = [](LiveWebView& v) { v.isOnScreen = true; };
    const auto pin = [](LiveWebView& v) { v.isLivePin = true; };
    const auto audio = [](LiveWebView& v) { v.isPlayingAudio = true; };
    const auto typed = [](LiveWebView& v) { v.hasTypedInput = true; };
    const auto filing = [](LiveWebView& v) { v.isFilingInProgress = true; };
    // With ages 4, 1, 3, 2, 5 and a limit of 2, three views must go: index 1 (age 1), then 3 (age
    // 2), then 2 (age 3). A kept view still takes up room, so two pins and two plain views under a
    // limit of 2 lose both plain ones.
    const std::vector<ReleaseCase> cases = {
        {"at the limit nothing goes", {view(0, 1), view(1, 2)}, 2, {}},
        {"under the limit nothing goes", {view(0, 1)}, 2, {}},
        {"one over: the oldest goes", {view(0, 3), view(1, 1), view(2, 2)}, 2, {1}},
        {"three over: oldest first", {view(0, 4), view(1, 1), view(2, 3), view(3, 2), view(4, 5)}, 2, {1, 3, 2}},
        {"the view on screen stays even when oldest",
         {marked(0, 1, onScreen), view(1, 2), view(2, 3)}, 2, {1}},
        {"a live pin stays", {marked(0, 1, pin), view(1, 2), view(2, 3)}, 2, {1}},
        {"a view playing audio stays", {marked(0, 1, audio), view(1, 2), view(2, 3)}, 2, {1}},
        {"a page typed into stays", {marked(0, 1, typed), view(1, 2), view(2, 3)}, 2, {1}},
        {"a click on its way to the map stays", {marked(0, 1, filing), view(1, 2), view(2, 3)}, 2, {1}},
        {"all kept: the bound is exceeded rather than losing one",
         {marked(0, 1, onScreen), marked(1, 2, pin), marked(2, 3, audio)}, 2, {}},
        {"kept views count against the bound",
         {marked(0, 5, pin), marked(1, 6, pin), view(2, 1), view(3, 2)}, 2, {2, 3}},
        {"equal ages go in the given order", {view(0, 1), view(1, 1), view(2, 1)}, 1, {0, 1}},
        {"a limit of zero releases every view that may go", {marked(0, 1, onScreen), view(1, 2)}, 0, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Uuid> expected;
        for (int index : c.released) expected.push_back(c.views[static_cast<std::size_t>(index)].id);
        EXPECT_EQ(WebViewReleasePolicy::webViewsToRelease(c.views, c.limit), expected);
    }
}
