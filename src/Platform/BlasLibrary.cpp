/*
 * Opens OpenBLAS at run time and hands out its entry points. `shared` loads once from the standard
 * names through `load`, which tries each file with `openBlasFile`.
 */
#include "Platform/BlasLibrary.h"

#include "Platform/Log.h"
#include "Platform/RuntimeLibrary.h"

#include <mutex>
#include <stdexcept>

namespace ombrel::platform {

namespace {

std::shared_ptr<const BlasLibrary> openBlasFile(const std::string& name, std::string& why) {
    void* handle = openLibraryFile(name, why);
    if (!handle) return nullptr;
    auto library = std::make_shared<BlasLibrary>();
    std::string missing;
    bool complete = true;
    // `&=` does not short-circuit, so every symbol is looked up even after one has failed.
    complete &= resolveLibrarySymbol(handle, "cblas_sgemm", library->sgemm, missing);
    complete &= resolveLibrarySymbol(handle, "cblas_sgemv", library->sgemv, missing);
    complete &= resolveLibrarySymbol(handle, "openblas_get_corename", library->coreName, missing);
    if (!complete) return refuseLibraryFile(handle, "lacks " + missing, why);
    return library;
}

}  // namespace

const std::vector<std::string>& BlasLibrary::standardNames() {
    static const std::vector<std::string> names{"libopenblas.so.0"};
    return names;
}

BlasLibrary::Loaded BlasLibrary::load(const std::vector<std::string>& names) {
    return loadFirstLibrary<Loaded>(names, "The matrix library (OpenBLAS)", openBlasFile);
}

const BlasLibrary& BlasLibrary::shared() {
    static Loaded loaded;
    static std::once_flag once;
    // A failed load completes the once-call too, so it is logged once and not tried again; each
    // later call throws the same error. The static `loaded` keeps the library object alive for the
    // references returned.
    std::call_once(once, [] {
        loaded = load(standardNames());
        if (loaded.library) logLine("🧮 Matrix library loaded (" + std::string(loaded.library->coreName()) + ")");
        else logLine("❌ " + loaded.error);
    });
    if (!loaded.library) throw std::runtime_error(loaded.error);
    return *loaded.library;
}

}  // namespace ombrel::platform
