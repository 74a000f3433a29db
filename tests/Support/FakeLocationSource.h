/*
 * Stands in for the platform's location service without finding any position itself. Calls from
 * the program only set flags or counters, which the test reads back; results travel the other way
 * when the test calls a method that invokes the matching `delegate_` callback. A callback that is
 * not set is skipped.
 */
#pragma once

// A location service the tests drive: it records what the program asks and reports
// the fixes, failures and authorisation answers a test gives it.

#include "Platform/LocationSource.h"

namespace ombrel::test {

class FakeLocationSource final : public platform::LocationSource {
public:
    platform::LocationAuthorization status = platform::LocationAuthorization::authorized;
    int authorizationRequests = 0;
    int singleRequests = 0;
    bool updating = false;
    bool highAccuracy = false;

    platform::LocationAuthorization authorization() const override { return status; }
    // Leaves `status` as it was: the request stays pending until the test calls answer().
    void requestAuthorization() override { ++authorizationRequests; }
    void setHighAccuracy(bool high) override { highAccuracy = high; }
    void requestLocation() override { ++singleRequests; }
    void startUpdating() override { updating = true; }
    void stopUpdating() override { updating = false; }

    // Delivers a batch of one, whether or not `updating` is set.
    void report(const platform::LocationFix& fix) {
        if (delegate_.locations) delegate_.locations({fix});
    }
    void reportBatch(const std::vector<platform::LocationFix>& fixes) {
        if (delegate_.locations) delegate_.locations(fixes);
    }
    void fail(const std::string& message) {
        if (delegate_.failed) delegate_.failed(message);
    }
    void answer(platform::LocationAuthorization answer) {
        // The callback carries no value, so the new status must be in place before a listener asks
        // authorization() for it.
        status = answer;
        if (delegate_.authorizationChanged) delegate_.authorizationChanged();
    }

    static platform::LocationFix fixAt(double latitude, double longitude, double accuracy = 25) {
        platform::LocationFix fix;
        fix.latitude = latitude;
        fix.longitude = longitude;
        fix.horizontalAccuracy = accuracy;
        // The time is the same for each fix made here; a test that depends on age or order must
        // set its own.
        fix.timestamp = 1'700'000'000;
        return fix;
    }
};

}  // namespace ombrel::test
