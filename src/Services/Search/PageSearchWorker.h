#pragma once

namespace ombrel::platform {
class SerialWorker;
}

namespace ombrel::search {

/// The thread page searches run on ("map-search"): the in-map search's and the agents'.
platform::SerialWorker& pageSearchWorker();

}  // namespace ombrel::search
