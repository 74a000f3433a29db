/*
 * Connects the web views' delegate to the view model's follow-ups and its site permissions, each
 * of which does its own wiring.
 */
#include "App/WebViewDelegateHookup.h"

#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/FollowUps/NavigationFollowUps.h"
#include "ViewModels/SitePermissions/SitePermissionHub.h"

namespace ombrel::app {

void hookUpWebViewDelegate(BrowserWebViewDelegate& delegate, BrowserViewModel& viewModel) {
    viewModel.followUps().connect(delegate);
    viewModel.sitePermissions().connect(delegate);
}

}  // namespace ombrel::app
