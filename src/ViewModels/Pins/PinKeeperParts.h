#pragma once

// The parts below the pins that they call directly.

namespace ombrel {

class LiveWebViews;
class NavigationHistory;
class PageActivator;
class PageCapture;
class PageLoader;
class TopicUpkeep;

/// The parts the pins hold (each outlives them): the opening of known pages, the pool's
/// live web views, the page loader, the page capture, topic upkeep (a loaded pin's
/// account of itself climbs to its topic's summary) and the navigation history (the
/// visits the pins open themselves).
struct PinKeeperParts {
    PageActivator& activation;
    LiveWebViews& liveWebViews;
    PageLoader& loader;
    PageCapture& capture;
    TopicUpkeep& upkeep;
    NavigationHistory& history;
};

}  // namespace ombrel
