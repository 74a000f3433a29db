/*
 * Answers for a platform without a translator: the query yields false and a translation request
 * fails with `Unavailable`.
 */
#include "Services/Translation/SystemTranslationService.h"

namespace ombrel::translation {

SystemTranslationService& SystemTranslationService::shared() {
    static SystemTranslationService service;
    return service;
}

platform::Task<bool> SystemTranslationService::canTranslate(std::string, std::string) { co_return false; }

platform::Task<std::vector<std::string>> SystemTranslationService::translate(std::vector<std::string>, std::string,
                                                                             std::string) {
    // The `co_return` after the throw is never reached, but it makes this function a coroutine, so
    // the throw happens inside the coroutine body.
    throw Unavailable();
    co_return std::vector<std::string>{};
}

}  // namespace ombrel::translation
