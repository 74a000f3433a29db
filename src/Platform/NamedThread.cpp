/*
 * Sets and reads the calling thread's name through pthreads, cutting names first because Linux
 * refuses one that is too long instead of shortening it.
 */
#include "Platform/NamedThread.h"

#include <pthread.h>

namespace ombrel::platform {

std::string osThreadName(std::string_view name) {
    return std::string(name.substr(0, kMaxThreadNameLength));
}

void nameCurrentThread(std::string_view name) {
    pthread_setname_np(pthread_self(), osThreadName(name).c_str());
}

std::string currentThreadName() {
    char buffer[kMaxThreadNameLength + 1] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0) return {};
    return buffer;
}

}  // namespace ombrel::platform
