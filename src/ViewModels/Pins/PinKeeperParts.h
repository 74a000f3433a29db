#pragma once

// The parts below the pins that they call directly.

namespace ombrel {

class LiveWebViews;
class PageActivator;
class PageCapture;
class PageLoader;

/// The parts the pins hold (each outlives them): the opening of known pages, the pool's
/// live web views, the page loader and the page capture.
struct PinKeeperParts {
    PageActivator& activation;
    LiveWebViews& liveWebViews;
    PageLoader& loader;
    PageCapture& capture;
};

}  // namespace ombrel
