#pragma once

// The view model as its parts' hosts have it in common: the records it owns (the map,
// the web view pool and its navigation states) and, for the parts that put a known page
// on show, the page pane (its placeholder, the change notification, the page trough).
// Each part's host is one of these with what is that part's own.

#include "ViewModels/BrowserViewModel.h"

namespace ombrel {

template <class Host>
class BrowserViewModel::RecordsHost : public Host {
public:
    explicit RecordsHost(BrowserViewModel& owner) : vm_(owner) {}

    MindmapGraph* graph() const final { return vm_.mindmap(); }
    WebViewRegistry& registry() const final { return vm_.webViewRegistry(); }
    NavigationStateStore& navigationStates() const final { return vm_.navStateStore(); }

protected:
    BrowserViewModel& vm_;
};

template <class Host>
class BrowserViewModel::PaneHost : public RecordsHost<Host> {
public:
    using RecordsHost<Host>::RecordsHost;

    platform::WebViewPtr fallbackWebView() const final { return this->vm_.fallbackWebView_; }
    void announceChange() final { this->vm_.objectWillChange_.emit(); }
    void recomputePageFlow() final { this->vm_.recomputePageFlow(); }
};

}  // namespace ombrel
