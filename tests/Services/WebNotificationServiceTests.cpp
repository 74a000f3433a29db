// The pages' notifications: the messages as read, the desktop notification they become,
// and which page may take one down.

#include "Services/WebNotificationService.h"

#include "Support/RecordingDesktopNotifications.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ombrel;

namespace {

using RecordingNotifications = test::RecordingDesktopNotifications;
using Message = WebNotificationMessage;

}  // namespace

// Optional fields are forgiving and required ones are not. A body of 5, a null tag and a silent of
// "yes" fall back to no body, no tag and false, and the message still counts. A missing title or
// request id, or an id that is the number 3, refuses the whole message, as do an unknown action
// and a body that is an array.
TEST(WebNotificationMessage, DecodesThePagesMessages) {
    const struct {
        const char* body;
        std::optional<Message> decoded;
    } cases[] = {
        {R"({"action":"status","requestId":"r-1-1"})", Message{Message::Status{"r-1-1"}}},
        {R"({"action":"requestPermission","requestId":"r-1-2"})", Message{Message::RequestPermission{"r-1-2"}}},
        {R"({"action":"show","id":"n-1","title":"Hi","body":"there","tag":"t","silent":true})",
         Message{Message::Show{"n-1", "Hi", "there", "t", true}}},
        {R"({"action":"show","id":"n-1","title":"Hi","body":5,"tag":null,"silent":"yes"})",
         Message{Message::Show{"n-1", "Hi", std::nullopt, std::nullopt, false}}},
        {R"({"action":"show","id":"n-1"})", std::nullopt},
        {R"({"action":"close","id":"n-1"})", Message{Message::Close{"n-1"}}},
        {R"({"action":"close","id":3})", std::nullopt},
        {R"({"action":"status"})", std::nullopt},
        {R"({"action":"explode","id":"n"})", std::nullopt},
        {R"([1])", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto decoded = Message::decode(nlohmann::json::parse(c.body));
        EXPECT_EQ(decoded.has_value(), c.decoded.has_value()) << c.body;
        // The values are compared only when both sides hold one, since reading an empty optional
        // is undefined. A mismatch in presence has already been reported by the check above.
        if (decoded && c.decoded) {
            EXPECT_EQ(decoded->value, c.decoded->value) << c.body;
        }
    }
    // A title longer than a desktop shows is cut on a character boundary.
    std::string title(Message::kMaxTitleBytes - 1, 'a');
    // The accented letter takes two bytes in UTF-8, so the title is one byte over the limit.
    // Cutting at exactly kMaxTitleBytes would leave half a character, so the whole letter must go
    // and the result ends one byte short of the limit.
    title += "é";
    const auto cut = Message::decode({{"action", "show"}, {"id", "n"}, {"title", title}});
    ASSERT_TRUE(cut);
    EXPECT_EQ(std::get<Message::Show>(cut->value).title, std::string(Message::kMaxTitleBytes - 1, 'a'));
}

// The "t" or "i" before the last part keeps tags and ids apart, so a tag that reads "n-1" cannot
// collide with the id "n-1". A tag that is present but empty still counts as a tag: n-3 gives "t|"
// and not "i|n-3".
TEST(WebNotificationMessage, IdentifiesANotificationByItsSiteAndItsTagOrId) {
    const struct {
        const char* domain;
        std::optional<std::string> tag;
        const char* id;
        const char* identifier;
    } cases[] = {
        {"news.example", std::nullopt, "n-1", "webnotif|news.example|i|n-1"},
        {"other.example", std::nullopt, "n-1", "webnotif|other.example|i|n-1"},
        {"news.example", "scores", "n-2", "webnotif|news.example|t|scores"},
        {"news.example", "", "n-3", "webnotif|news.example|t|"},
    };
    for (const auto& c : cases) EXPECT_EQ(Message::requestIdentifier(c.domain, c.tag, c.id), c.identifier);
    // The quote and the line separator U+2028 must come out as escapes, because raw ones could end
    // the string literal early. The test before the call makes the script do nothing where the
    // page has no such object.
    EXPECT_EQ(Message::clickScript("n\"1\u2028"),
              R"(window.__ombrelNotifications && window.__ombrelNotifications.dispatch("n\"1\u2028", "click");)");
    EXPECT_EQ(Message::permissionReplyScript("r'1", "granted"),
              R"(window.__ombrelNotifications && window.__ombrelNotifications.resolve("r'1", "granted");)");
}

TEST(WebNotificationService, ShowsOncePerTagAndAsksTheDesktopOncePerRun) {
    auto desktop = std::make_unique<RecordingNotifications>();
    // The service takes ownership of the double, so a plain pointer is kept before the move. It is
    // good only while the service lives.
    auto* seen = desktop.get();
    WebNotificationService service(std::move(desktop));
    const Uuid view = Uuid::random();
    service.ensureAuthorization();
    service.show({"n-1", "Goal", "1-0", "score", false}, "news.example", view);
    // Both messages carry the tag "score" and so share one identifier. The desktop is still told
    // twice, but the second takes over the single origin entry, which then names n-2.
    service.show({"n-2", "Goal", "2-0", "score", true}, "news.example", view);
    EXPECT_EQ(seen->authorizationRequests, 1);
    ASSERT_EQ(seen->shown.size(), 2u);
    EXPECT_EQ(seen->shown[1].identifier, "webnotif|news.example|t|score");
    EXPECT_EQ(seen->shown[1].subtitle, "news.example");
    EXPECT_TRUE(seen->shown[1].silent);
    ASSERT_EQ(service.origins.size(), 1u);
    EXPECT_EQ(service.origins.begin()->second.notificationId, "n-2");
}

// A page of one site cannot take down another site's notification by naming its id.
TEST(WebNotificationService, APageClosesOnlyItsOwnSitesNotifications) {
    auto desktop = std::make_unique<RecordingNotifications>();
    auto* seen = desktop.get();
    WebNotificationService service(std::move(desktop));
    const Uuid view = Uuid::random();
    // Both sites use the id n-1. The domain in the identifier keeps them as two entries.
    service.show({"n-1", "Mail", std::nullopt, std::nullopt, false}, "mail.example", view);
    service.show({"n-1", "Chat", std::nullopt, std::nullopt, false}, "chat.example", view);

    // The id exists, but not for this domain, so nothing is withdrawn and both entries stay.
    service.close("n-1", "evil.example");
    EXPECT_TRUE(seen->withdrawn.empty());
    EXPECT_EQ(service.origins.size(), 2u);

    service.close("n-1", "chat.example");
    EXPECT_EQ(seen->withdrawn, std::vector<std::string>{"webnotif|chat.example|i|n-1"});
    ASSERT_EQ(service.origins.size(), 1u);
    EXPECT_EQ(service.origins.begin()->second.domain, "mail.example");
}
