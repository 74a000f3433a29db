/*
 * Answers whether optional log lines are wanted from a cached flag, so a change to the user
 * default after the first query goes unnoticed until the flag is reset.
 */
#include "Services/Webviews/WebViewLog.h"

#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"

#include <atomic>

namespace ombrel {

namespace {
// 0: not read yet, 1: off, 2: on.
std::atomic<int> cached{0};
}  // namespace

bool WebViewLog::isEnabled() {
    int value = cached.load();
    if (value == 0) {
        value = platform::DefaultsStore::standard().boolValue("WebViewLoggingEnabled") ? 2 : 1;
        cached.store(value);
    }
    return value == 2;
}

void WebViewLog::log(std::string_view line) {
    if (isEnabled()) platform::logLine(line);
}

void WebViewLog::resetForTesting() { cached.store(0); }

}  // namespace ombrel
