// The engine's back/forward state as it is handed over by a released view: its list
// and positions stay, what was typed and posted goes.

#include "Platform/WebSessionState.h"
#include "Support/EngineSessionStates.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using ombrel::platform::scrubbedSessionState;
using ombrel::test::engineFrame;
using ombrel::test::engineState;
using ombrel::test::kFrameFormat;

namespace {

/// What one kept frame says.
struct KeptFrame {
    std::string url, originalUrl, referrer, name;
    // The starting values are the opposite of what a scrubbed frame should show, so a field that
    // was never filled in fails the test instead of passing it.
    gsize documentState = 99;
    bool stateObject = true, postBody = true;
    gint32 scrollX = 0, scrollY = 0;
    double scale = 0;
    gsize innerFrames = 0;
};

// Unpacks one serialized frame into plain values. The caller keeps its reference to the frame, and
// the result holds copies, so it stays valid after the frame is released.
KeptFrame keptFrame(GVariant* frame) {
    KeptFrame kept;
    // "&s" hands out pointers into the frame's own data, which must not be freed and are copied
    // below.
    const char *url, *original, *referrer, *name;
    // "@" hands out new references, each of which has to be released before returning.
    GVariant *documentState, *stateObject, *body, *children;
    // Read only because the format needs a place for every member.
    gint64 documentSequence, itemSequence;
    g_variant_get(frame, "(&s&s&s&s@as@mayxx(ii)d@m(sa(uaysxmxmds))@av)", &url, &original, &referrer, &name,
                  &documentState, &stateObject, &documentSequence, &itemSequence, &kept.scrollX, &kept.scrollY,
                  &kept.scale, &body, &children);
    kept.url = url;
    kept.originalUrl = original;
    kept.referrer = referrer;
    kept.name = name;
    kept.documentState = g_variant_n_children(documentState);
    // An optional value counts as a container with one child when set and none when empty.
    kept.stateObject = g_variant_n_children(stateObject) > 0;
    kept.postBody = g_variant_n_children(body) > 0;
    kept.innerFrames = g_variant_n_children(children);
    for (GVariant* v : {documentState, stateObject, body, children}) g_variant_unref(v);
    return kept;
}

}  // namespace

// Both of the engine's forms keep their list (titles, addresses, the frame inside a
// page, scroll and zoom) and lose every typed value, pushed state and POST body.
TEST(WebSessionState, KeepsTheListAndPositionsAndDropsWhatWasTypedOrPosted) {
    // Runs the same history through both layouts. In the first, each entry has an extra 64-bit
    // number before its title, which shifts the later members by one.
    for (const bool withIds : {false, true}) {
        SCOPED_TRACE(withIds ? "first form" : "second form");
        const std::string bytes = engineState(
            withIds,
            {{"Sign in", engineFrame("https://bank.example/login", "pw-in-login", {})},
             {"Checkout", engineFrame("https://shop.example/pay", "4111111111111111",
                                      {engineFrame("https://pay.example/frame", "pw-in-frame", {})},
                                      "https://shop.example/cart")}},
            withIds ? 1 : 2);
        for (const char* typed : {"pw-in-login", "4111111111111111", "pw-in-frame"})
            ASSERT_NE(bytes.find(typed), std::string::npos);  // the fixture holds them

        const auto kept = scrubbedSessionState(bytes);
        ASSERT_TRUE(kept);
        // The field name "password=" is searched for as well, so that the form data is gone and
        // not just the values in it.
        for (const char* typed : {"pw-in-login", "4111111111111111", "pw-in-frame", "password="})
            EXPECT_EQ(kept->find(typed), std::string::npos) << typed;

        const std::string frame = kFrameFormat;
        // The layout is spelled out here independently of the code under test, so output with
        // another structure does not pass unnoticed.
        const std::string type = withIds ? "(qa(ts" + frame + "u)mu)" : "(qa(s" + frame + "u)mu)";
        GBytes* data = g_bytes_new(kept->data(), kept->size());
        // The new value is floating, and sinking it gives the test a reference of its own to
        // release at the end.
        GVariant* state = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(type.c_str()), data, FALSE));
        // The variant holds its own reference to the bytes.
        g_bytes_unref(data);
        // GVariant reads default values out of malformed data without reporting an error, so the
        // form is checked before any member is trusted.
        ASSERT_TRUE(g_variant_is_normal_form(state));
        guint16 form = 0;
        g_variant_get_child(state, 0, "q", &form);
        EXPECT_EQ(form, withIds ? 1 : 2);
        GVariant* entries = g_variant_get_child_value(state, 1);
        ASSERT_EQ(g_variant_n_children(entries), 2u);
        GVariant* current = g_variant_get_child_value(state, 2);
        // One child means that the optional index of the current entry is still set.
        EXPECT_EQ(g_variant_n_children(current), 1u);

        GVariant* second = g_variant_get_child_value(entries, 1);
        const char* title = nullptr;
        // The title points into the entry, so the entry must stay referenced while the title is in
        // use.
        g_variant_get_child(second, withIds ? 1 : 0, "&s", &title);
        EXPECT_STREQ(title, "Checkout");
        GVariant* mainFrame = g_variant_get_child_value(second, withIds ? 2 : 1);
        const auto page = keptFrame(mainFrame);
        EXPECT_EQ(page.url, "https://shop.example/pay");
        EXPECT_EQ(page.originalUrl, "https://shop.example/pay");
        EXPECT_EQ(page.referrer, "https://shop.example/cart");
        EXPECT_EQ(page.name, "frame-name");
        EXPECT_EQ(page.documentState, 0u);
        EXPECT_FALSE(page.stateObject);
        EXPECT_FALSE(page.postBody);
        EXPECT_EQ(page.scrollX, 30);
        EXPECT_EQ(page.scrollY, 1200);
        EXPECT_EQ(page.scale, 1.5);
        ASSERT_EQ(page.innerFrames, 1u);
        // The inner frames are the twelfth member of a frame, after the optional body.
        GVariant* children = g_variant_get_child_value(mainFrame, 11);
        GVariant* boxed = g_variant_get_child_value(children, 0);
        // Each inner frame is boxed in a variant and has to be unwrapped before it can be read as
        // a frame.
        GVariant* inner = g_variant_get_variant(boxed);
        const auto framed = keptFrame(inner);
        EXPECT_EQ(framed.url, "https://pay.example/frame");
        EXPECT_EQ(framed.documentState, 0u);
        EXPECT_FALSE(framed.postBody);
        EXPECT_EQ(framed.scrollY, 1200);
        for (GVariant* v : {inner, boxed, children, mainFrame, second, current, entries, state}) g_variant_unref(v);
    }
}

// What cannot be read as the engine's state, or names an address with a password in
// it anywhere (an entry, a frame inside one, a referrer), is not kept at all.
TEST(WebSessionState, KeepsNothingItCannotReadOrThatNamesUserInfo) {
    // Puts the given address one level down, inside a page whose own address is harmless, so that
    // only a check that descends into frames can notice it.
    const auto withInner = [](const std::string& innerUrl) {
        return engineState(false, {{"Page", engineFrame("https://a.example/", "x", {engineFrame(innerUrl, "y", {})})}}, 2);
    };
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"not a state", "username=ada&password=secret"},
        {"unknown form", engineState(false, {{"Page", engineFrame("https://a.example/", "x", {})}}, 3)},
        {"user info in an entry", engineState(false, {{"Page", engineFrame("https://ada:pw@a.example/", "x", {})}}, 2)},
        {"user info in a frame", withInner("https://ada:pw@b.example/")},
        {"user info in a referrer",
         engineState(false, {{"Page", engineFrame("https://a.example/", "x", {}, "https://ada:pw@b.example/")}}, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(scrubbedSessionState(c.bytes));
    }
    // The same nested state without user info is accepted, which shows that the refusal above
    // comes from the address and not from the way the state is built.
    EXPECT_TRUE(scrubbedSessionState(withInner("https://b.example/")));
}
