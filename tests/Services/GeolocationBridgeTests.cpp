// The page's geolocation messages as the browser reads them, and the reply scripts it
// writes back into the page.

#include "Services/GeolocationBridge.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ombrel;
using namespace ombrel::GeolocationBridge;

TEST(GeolocationBridge, ParsesThePagesMessages) {
    const struct {
        const char* body;
        std::optional<Request> parsed;
    } cases[] = {
        {R"({"action":"getCurrentPosition","requestId":"g1_5","enableHighAccuracy":true})",
         GetCurrentPosition{"g1_5", true}},
        {R"({"action":"startWatch","requestId":"w2_5"})", StartWatch{"w2_5", false}},
        {R"({"action":"startWatch","requestId":"w2_5","enableHighAccuracy":"yes"})", StartWatch{"w2_5", false}},
        {R"({"action":"clearWatch","requestId":"w2_5"})", ClearWatch{"w2_5"}},
        {R"({"action":"queryPermission","requestId":"p3_5"})", QueryPermission{"p3_5"}},
        {R"({"action":"getCurrentPosition"})", std::nullopt},
        {R"({"action":"getCurrentPosition","requestId":""})", std::nullopt},
        {R"({"action":"getCurrentPosition","requestId":7})", std::nullopt},
        {R"({"action":"teleport","requestId":"x"})", std::nullopt},
        {R"({"requestId":"x"})", std::nullopt},
        {R"(["getCurrentPosition"])", std::nullopt},
        {R"("getCurrentPosition")", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(nlohmann::json::parse(c.body)), c.parsed) << c.body;
    // An id longer than any the shim makes is not taken.
    EXPECT_EQ(parse({{"action", "clearWatch"}, {"requestId", std::string(kMaxRequestIdLength + 1, 'w')}}), std::nullopt);
}

TEST(GeolocationBridge, WritesRepliesWithSortedKeysAndEscapedLineSeparators) {
    platform::LocationFix fix;
    fix.latitude = 48.5;
    fix.longitude = 2.25;
    fix.horizontalAccuracy = 12;
    fix.timestamp = 1'700'000'000.5;
    platform::LocationFix withAltitude = fix;
    withAltitude.altitude = 35;
    withAltitude.verticalAccuracy = 4;
    withAltitude.course = 90;
    withAltitude.speed = 0;
    const struct {
        std::string script;
        std::string expected;
    } cases[] = {
        {positionCall("g1_5", *position(fix)),
         R"(window.__ombrelGeo && window.__ombrelGeo.position("g1_5", {"coords":{"accuracy":12.0,"altitude":null,)"
         R"("altitudeAccuracy":null,"heading":null,"latitude":48.5,"longitude":2.25,"speed":null},)"
         R"("timestamp":1700000000500.0});)"},
        {positionCall("w1_5", *position(withAltitude)),
         R"(window.__ombrelGeo && window.__ombrelGeo.position("w1_5", {"coords":{"accuracy":12.0,"altitude":35.0,)"
         R"("altitudeAccuracy":4.0,"heading":90.0,"latitude":48.5,"longitude":2.25,"speed":0.0},)"
         R"("timestamp":1700000000500.0});)"},
        {errorCall("g\"1", 2, "line\u2028para\u2029end"),
         R"(window.__ombrelGeo && window.__ombrelGeo.failure("g\"1", {"code":2,"message":"line\u2028para\u2029end"});)"},
        {permissionStateCall("p1</script>", PermissionState::prompt),
         R"(window.__ombrelGeo && window.__ombrelGeo.permission("p1</script>", "prompt");)"},
        {permissionStateCall("p2", PermissionState::denied),
         R"(window.__ombrelGeo && window.__ombrelGeo.permission("p2", "denied");)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.script, c.expected);
    EXPECT_EQ(errorCall("g1", 1, "\u2028").find("\u2028"), std::string::npos) << "no raw separator reaches the script";
}

TEST(GeolocationBridge, AFixWithoutAValidAccuracyIsNoPosition) {
    for (const double accuracy : {-1.0, std::nan("")}) {
        platform::LocationFix fix;
        fix.horizontalAccuracy = accuracy;
        EXPECT_EQ(position(fix), std::nullopt) << accuracy;
    }
    EXPECT_EQ(encode(nlohmann::json(std::string("\xff"))), "null") << "text that is not UTF-8 is written as null";
}
