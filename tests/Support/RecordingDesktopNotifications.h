#pragma once

// A desktop notification service that keeps what it is asked to show and take down.

#include "Platform/DesktopNotifications.h"

#include <string>
#include <vector>

namespace ombrel::test {

class RecordingDesktopNotifications final : public platform::DesktopNotifications {
public:
    int authorizationRequests = 0;
    std::vector<platform::DesktopNotification> shown;
    std::vector<std::string> withdrawn;

    void requestAuthorization(std::function<void(bool, const std::string&)> answer) override {
        ++authorizationRequests;
        answer(true, "");
    }
    void show(const platform::DesktopNotification& n) override { shown.push_back(n); }
    void withdraw(const std::string& identifier) override { withdrawn.push_back(identifier); }
};

}  // namespace ombrel::test
