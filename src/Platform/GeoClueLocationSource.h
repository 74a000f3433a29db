#pragma once

#include "Platform/LocationSource.h"

#include <memory>

namespace ombrel::platform {

/// `LocationSource` over GeoClue 2 (its simple client on the system bus). The client is
/// made on the first request and kept while a one-shot waits or updates run; each new
/// position of the client is a fix. Main thread only.
class GeoClueLocationSource final : public LocationSource {
public:
    explicit GeoClueLocationSource(std::string desktopId);
    ~GeoClueLocationSource() override;

    LocationAuthorization authorization() const override { return authorization_; }
    void requestAuthorization() override;
    void setHighAccuracy(bool high) override { highAccuracy_ = high; }
    void requestLocation() override;
    void startUpdating() override;
    void stopUpdating() override;

private:
    struct Client;
    void ensureClient();
    void clientReady(bool ok, const std::string& message, bool refused);
    void deliverCurrent();
    void releaseClientIfIdle();

    std::string desktopId_;
    LocationAuthorization authorization_ = LocationAuthorization::notDetermined;
    bool highAccuracy_ = false;
    bool oneShotWaiting_ = false;
    bool updating_ = false;
    std::unique_ptr<Client> client_;
    std::shared_ptr<GeoClueLocationSource*> self_;
};

}  // namespace ombrel::platform
