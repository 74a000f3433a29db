#include "Services/Downloads/DownloadsManager.h"

namespace ombrel {

DownloadsManager& DownloadsManager::shared() {
    static DownloadsManager manager;
    return manager;
}

}  // namespace ombrel
