/*
 * Checks the address a context-menu download takes, whether a newly opened address was chosen in
 * that menu, and what a key press does. The tests pass plain values to free functions, so no page,
 * display or main loop takes part. Two of them are tables in which a row holds the inputs and the
 * expected answer. A HitTarget is filled by position: image address, link address, media address.
 */
#include "Platform/DownloadableWebViewRules.h"

#include <gtest/gtest.h>

using namespace ombrel;
namespace rules = DownloadableWebViewRules;
using Item = rules::ContextMenuItem;

TEST(DownloadableWebViewRules, DownloadItemsTakeTheHitTestsAddressOfTheirKind) {
    // Image and link are both set, so the two items must read different fields. There is no media
    // address here, and the table expects downloadMedia to fall back to the image.
    const rules::HitTarget imageInLink{"https://img.example/a.png", "https://a.example/page", std::nullopt};
    const rules::HitTarget video{std::nullopt, std::nullopt, "blob:https://v.example/1234"};
    struct Case {
        Item item;
        rules::HitTarget target;
        // Empty means the item must give no address, as for a script, file or unparsable link;
        // otherwise the parsed address must read back as exactly this text.
        std::optional<const char*> expected;
    } cases[] = {
        {Item::downloadImage, imageInLink, "https://img.example/a.png"},
        {Item::downloadLinkedFile, imageInLink, "https://a.example/page"},
        {Item::downloadMedia, imageInLink, "https://img.example/a.png"},
        {Item::downloadMedia, video, "blob:https://v.example/1234"},
        {Item::downloadImage, {"data:image/png;base64,AAAA", std::nullopt, std::nullopt}, "data:image/png;base64,AAAA"},
        {Item::downloadImage, video, std::nullopt},
        {Item::downloadLinkedFile, {std::nullopt, "javascript:alert(1)", std::nullopt}, std::nullopt},
        {Item::downloadLinkedFile, {std::nullopt, "file:///etc/passwd", std::nullopt}, std::nullopt},
        {Item::downloadLinkedFile, {std::nullopt, "ombrel-doc://page", std::nullopt}, std::nullopt},
        {Item::downloadLinkedFile, {std::nullopt, "", std::nullopt}, std::nullopt},
        {Item::downloadLinkedFile, {std::nullopt, "not a url", std::nullopt}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = rules::downloadURL(c.item, c.target);
        if (c.expected) {
            // Stops the test here when nothing was found, because the next line dereferences the
            // result.
            ASSERT_TRUE(found) << *c.expected;
            EXPECT_EQ(found->absoluteString(), *c.expected);
        } else {
            EXPECT_FALSE(found) << (found ? found->absoluteString() : "");
        }
    }
}

TEST(DownloadableWebViewRules, AWindowForWhatLiesUnderTheMenuIsTheUsersChoice) {
    const rules::HitTarget imageInLink{"https://img.example/a.png", "https://a.example/page", std::nullopt};
    const rules::HitTarget video{std::nullopt, std::nullopt, "https://v.example/clip.webm"};
    // The parse result is dereferenced unchecked, so the texts passed in must be valid addresses.
    const auto url = [](const char* text) { return *Url::parse(text); };
    EXPECT_TRUE(rules::isChosenInMenu(url("https://a.example/page"), imageInLink)) << "the link";
    EXPECT_TRUE(rules::isChosenInMenu(url("https://img.example/a.png"), imageInLink)) << "the image";
    EXPECT_TRUE(rules::isChosenInMenu(url("https://v.example/clip.webm"), video)) << "the video";
    EXPECT_FALSE(rules::isChosenInMenu(url("https://a.example/other"), imageInLink)) << "another address";
    EXPECT_FALSE(rules::isChosenInMenu(url("https://a.example/page"), std::nullopt)) << "no menu";
    // An empty address and an empty link both name nothing, and two nothings must not count as a
    // match.
    EXPECT_FALSE(rules::isChosenInMenu(Url(), rules::HitTarget{std::nullopt, "", std::nullopt}));
}

TEST(DownloadableWebViewRules, KeyEquivalents) {
    using A = rules::KeyAction;
    struct Case {
        bool escape;
        char key;
        // A row sets at most one of the first two: 'z' gives undo with command, redo with
        // commandShift and goes to the page with neither. For Escape the last flag decides: true
        // leaves video fullscreen, false passes the key on.
        bool command, commandShift, simulated;
        A expected;
    } cases[] = {
        {true, 0, false, false, true, A::exitVideoFullscreen},
        {true, 0, false, false, false, A::passToPage},
        {false, 'z', true, false, false, A::undo},
        {false, 'z', false, true, false, A::redo},
        {false, 'z', false, false, false, A::passToPage},  // Command-Option-Z
        {false, 'a', true, false, false, A::selectAll},
        {false, 'c', true, false, false, A::copy},
        {false, 'v', true, false, false, A::paste},
        {false, 'x', true, false, false, A::cut},
        {false, 'q', true, false, false, A::passToPage},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rules::keyAction(c.escape, c.key, c.command, c.commandShift, c.simulated), c.expected) << c.key;
}
