#pragma once

#include <dlfcn.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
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

/// Opens the file `name` with every symbol bound now and kept to itself; no handle,
/// and dlopen's reason in `why`, when it does not open.
inline void* openLibraryFile(const std::string& name, std::string& why) {
    dlerror();
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) why = lastOpenError();
    return handle;
}

/// Refuses an opened file: closes it and puts the reason in `why`. No library, always.
inline std::nullptr_t refuseLibraryFile(void* handle, std::string reason, std::string& why) {
    why = std::move(reason);
    dlclose(handle);
    return nullptr;
}

/// The outcome (`Loaded`: a `library` pointer and an `error` text) of opening the first
/// of `names` that `openFile` takes (`openFile(name, why)`: the library, or none with
/// the reason). On failure the error is "<what> could not be loaded", followed by each
/// file tried and why it was refused.
template <typename Loaded, typename OpenFile>
Loaded loadFirstLibrary(const std::vector<std::string>& names, const std::string& what, OpenFile openFile) {
    Loaded loaded;
    const std::string refusals = openFirstLibrary(names, [&](const std::string& name, std::string& why) {
        loaded.library = openFile(name, why);
        return loaded.library != nullptr;
    });
    if (loaded.library) return loaded;
    loaded.error = what + " could not be loaded";
    if (!names.empty()) loaded.error += " (" + refusals + ")";
    return loaded;
}

}  // namespace ombrel::platform
