#pragma once

#include <dlfcn.h>

#include <functional>
#include <string>
#include <vector>

namespace ombrel::platform {

/// Helpers of the libraries the program opens at run time instead of having the dynamic
/// linker load them at its start (`CurlLibrary`, `BlasLibrary`).

/// Puts the address of `name` in `slot`; on a miss adds the name to `missing` (a list
/// separated by commas) and returns false.
template <typename Function>
bool resolveLibrarySymbol(void* handle, const char* name, Function& slot, std::string& missing) {
    void* address = dlsym(handle, name);
    if (!address) {
        if (!missing.empty()) missing += ", ";
        missing += name;
        return false;
    }
    slot = reinterpret_cast<Function>(address);
    return true;
}

/// Tries each of `names` in turn with `tryOne` (true once one is taken; false with the
/// reason it was refused). Returns an empty text when one was taken, else the reasons
/// of every file tried, "name: why; …".
inline std::string openFirstLibrary(const std::vector<std::string>& names,
                                    const std::function<bool(const std::string& name, std::string& why)>& tryOne) {
    std::string refusals;
    for (const auto& name : names) {
        std::string why;
        if (tryOne(name, why)) return {};
        if (!refusals.empty()) refusals += "; ";
        refusals += name + ": " + why;
    }
    return refusals.empty() ? "no file to try" : refusals;
}

/// dlopen's reason for the last failure, or `fallback`.
inline std::string lastOpenError(const char* fallback = "cannot be opened") {
    const char* message = dlerror();
    return message ? message : fallback;
}

}  // namespace ombrel::platform
