#pragma once

// The view model as its parts' hosts have it in common: each holds the view model it
// answers for; most answer for the records it owns (the map, the web view pool and its
// navigation states) and the parts that put a known page on show for the page pane (its
// placeholder, the change notification, the page trough). Each part's host is one of
// these with what is that part's own.

#include "ViewModels/BrowserViewModel.h"

namespace ombrel {

template <class Host>
class BrowserViewModel::HostOf : public Host {
public:
    explicit HostOf(BrowserViewModel& owner) : vm_(owner) {}

protected:
    BrowserViewModel& vm_;
};

template <class Host>
class BrowserViewModel::RecordsHost : public HostOf<Host> {
public:
    using HostOf<Host>::HostOf;

    MindmapGraph* graph() const final { return this->vm_.mindmap(); }
    WebViewRegistry& registry() const final { return this->vm_.webViewRegistry(); }
    NavigationStateStore& navigationStates() const final { return this->vm_.navStateStore(); }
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
