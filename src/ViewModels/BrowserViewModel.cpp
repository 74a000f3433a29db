#include "ViewModels/BrowserViewModel.h"

namespace ombrel {

namespace {
BrowserViewModel* currentViewModel = nullptr;
}

BrowserViewModel::BrowserViewModel() { currentViewModel = this; }

BrowserViewModel::~BrowserViewModel() {
    if (currentViewModel == this) currentViewModel = nullptr;
}

BrowserViewModel* BrowserViewModel::current() { return currentViewModel; }

// No web view is bound to a page before the web view pool exists, so there is
// nothing to bring forward yet.
void BrowserViewModel::activateWebNotificationOrigin(const Uuid&, const std::string&) {}

}  // namespace ombrel
