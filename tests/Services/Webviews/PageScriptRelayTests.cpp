#include "Services/Webviews/PageScriptMessageRouter.h"
#include "Services/Webviews/PageScriptRelay.h"

#include <gtest/gtest.h>

namespace ombrel {

// The page's world reaches no handler directly: its scripts' posts become relay
// events, and the relay passes on only the handlers those scripts post to, each with
// its own limits; the program's own messages (clicks, the download page's buttons)
// cannot be forged through it.
TEST(PageScriptRelay, PagesWorldPostsGoThroughTheRelayWhichNeverCarriesTheProgramsOwnMessages) {
    const std::string source = "post(1); window.webkit.messageHandlers.cookieConsent.postMessage({type: 'x'}); "
                               "window.webkit.messageHandlers.bad-name.postMessage(2);";
    const std::string relayed = PageScriptRelay::relayed(source);
    EXPECT_EQ(relayed.find("messageHandlers.cookieConsent"), std::string::npos) << relayed;
    EXPECT_NE(relayed.find(PageScriptRelay::post("cookieConsent", "{type: 'x'}")), std::string::npos) << relayed;
    EXPECT_NE(relayed.find("messageHandlers.bad-name"), std::string::npos) << "only a call with a name is rewritten";
    EXPECT_EQ(PageScriptRelay::relayed("no posts here"), "no posts here");

    const std::string relay = PageScriptRelay::relayScript();
    EXPECT_NE(relay.find(PageScriptRelay::kEvent), std::string::npos);
    for (const auto& name : PageScriptMessageRouter::handlerNames()) {
        const bool carried = relay.find("\"" + name + "\"") != std::string::npos;
        EXPECT_EQ(carried, PageScriptMessageRouter::postedFromPagesWorld(name)) << name;
    }
    for (const char* own : {"userClicked", "middleClick", "downloadAction", "topicSummaryAction", "agentPageAction"})
        EXPECT_FALSE(PageScriptMessageRouter::postedFromPagesWorld(own)) << own;
    // Each handler's own limit travels with it: the consent engine's 256 KB.
    EXPECT_NE(relay.find("\"cookieConsent\":[262144,"), std::string::npos);
}

// A page cannot speak for the autofill engine: what it reports of focused fields, typed
// passwords and submitted addresses and cards comes only from the program's own world,
// and the one message the page's world may send (a login its own fetch posted) is taken
// from the top frame alone, never from a frame of another site inside it.
TEST(PageScriptRelay, PagesCannotForgeTheAutofillEnginesReports) {
    const std::string relay = PageScriptRelay::relayScript();
    for (const char* own : {"autofillFieldFocused", "autofillFieldBlurred", "autofillPasswordTyped",
                            "autofillAddressSubmitted", "autofillCardSubmitted", "autofillPaymentDetected"}) {
        EXPECT_FALSE(PageScriptMessageRouter::postedFromPagesWorld(own)) << own;
        EXPECT_EQ(relay.find(std::string("\"") + own + "\""), std::string::npos) << own;
    }
    EXPECT_TRUE(PageScriptMessageRouter::postedFromPagesWorld("autofillFormSubmitted"));
    EXPECT_TRUE(PageScriptMessageRouter::mainFrameOnly("autofillFormSubmitted"));
    // A frame of another site inside the page cannot ask for the page's location or
    // notifications either.
    EXPECT_NE(relay.find("TOP_ONLY = {\"autofillFormSubmitted\":true,\"webGeolocation\":true,"
                         "\"webNotification\":true}"),
              std::string::npos);
    // Nor can a page report sound: the audio observer posts from the program's world.
    EXPECT_FALSE(PageScriptMessageRouter::postedFromPagesWorld("audioState"));
    EXPECT_NE(relay.find("window.top !== window"), std::string::npos);
}

}  // namespace ombrel
