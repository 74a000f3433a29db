#include "Services/WebNotificationService.h"

namespace ombrel {

WebNotificationService& WebNotificationService::shared() {
    static WebNotificationService service;
    return service;
}

}  // namespace ombrel
