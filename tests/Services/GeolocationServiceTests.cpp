// One location service for every page: one-shots and streams share its work, and
// requests made before the system has answered wait for the answer.

#include "Services/GeolocationService.h"

#include "Support/FakeLocationSource.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

using namespace ombrel;
using platform::LocationAuthorization;

namespace {

class GeolocationServiceTest : public test::MainSchedulerTest {
protected:
    test::FakeLocationSource* source = nullptr;
    std::unique_ptr<GeolocationService> service;
    std::vector<std::string> heard;

    void SetUp() override {
        MainSchedulerTest::SetUp();
        auto fake = std::make_unique<test::FakeLocationSource>();
        source = fake.get();
        service = std::make_unique<GeolocationService>(std::move(fake));
    }
    void TearDown() override {
        service.reset();
        MainSchedulerTest::TearDown();
    }
    GeolocationService::Handler recorder(const std::string& who) {
        return [this, who](const GeolocationService::Result& result) {
            if (const auto* fix = std::get_if<platform::LocationFix>(&result))
                heard.push_back(who + ":" + std::to_string(static_cast<int>(fix->latitude)));
            else if (std::get<GeolocationService::GeoError>(result).kind ==
                     GeolocationService::GeoError::Kind::authorizationDenied)
                heard.push_back(who + ":denied");
            else
                heard.push_back(who + ":unavailable");
        };
    }
};

}  // namespace

TEST_F(GeolocationServiceTest, RequestsWaitForTheSystemsAnswer) {
    source->status = LocationAuthorization::notDetermined;
    service->requestOneShot(recorder("shot"));
    service->startStream("s", recorder("stream"));
    EXPECT_EQ(source->authorizationRequests, 2);
    EXPECT_FALSE(source->updating);

    source->answer(LocationAuthorization::authorized);
    scheduler.runUntilIdle();
    EXPECT_EQ(source->singleRequests, 1);
    EXPECT_TRUE(source->updating);
    source->report(test::FakeLocationSource::fixAt(7, 0));
    scheduler.runUntilIdle();
    EXPECT_EQ(heard, (std::vector<std::string>{"shot:7", "stream:7"}));

    // A later stream starts with the latest fix; an empty batch calls nobody.
    heard.clear();
    service->startStream("t", recorder("late"));
    source->reportBatch({});
    scheduler.runUntilIdle();
    EXPECT_EQ(heard, std::vector<std::string>{"late:7"});
}

TEST_F(GeolocationServiceTest, ARefusalFailsEveryRequestAndStopsTheWork) {
    service->startStream("s", recorder("stream"));
    ASSERT_TRUE(source->updating);
    source->answer(LocationAuthorization::refused);
    scheduler.runUntilIdle();
    EXPECT_EQ(heard, std::vector<std::string>{"stream:denied"});
    EXPECT_FALSE(source->updating);
    EXPECT_EQ(service->streamCount(), 0u);
    service->requestOneShot(recorder("shot"));
    EXPECT_EQ(heard.back(), "shot:denied");
}

// Where the desktop has no location service, waiting requests hear "unavailable".
TEST_F(GeolocationServiceTest, AnAbsentServiceAnswersUnavailable) {
    source->status = LocationAuthorization::notDetermined;
    service->requestOneShot(recorder("shot"));
    service->startStream("s", recorder("stream"));
    source->fail("Location services are unavailable on this system");
    scheduler.runUntilIdle();
    EXPECT_EQ(heard, (std::vector<std::string>{"shot:unavailable", "stream:unavailable"}));
    EXPECT_TRUE(service->hasStream("s")) << "a stream goes on after a failure";
}
