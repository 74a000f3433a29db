/*
 * Creates the shared search worker on first use and returns it thereafter.
 */
#include "Services/Search/PageSearchWorker.h"

#include "Platform/SerialWorker.h"

namespace ombrel::search {

platform::SerialWorker& pageSearchWorker() {
    static platform::SerialWorker worker("map-search");
    return worker;
}

}  // namespace ombrel::search
