#pragma once

#include <cblas.h>

#include <memory>
#include <string>
#include <vector>

namespace ombrel::platform {

/// The matrix library (OpenBLAS, its single-threaded build), opened at run time by the
/// first product the sentence encoder or the page-vector ranking asks for, instead of by
/// the dynamic linker at the program's start: it and the two Fortran libraries it brings
/// took 11,700 of the loader's 108,700 symbol look-ups, and its own set-up, before the
/// first window, which needs no product. A library once opened stays open.
struct BlasLibrary {
    decltype(&cblas_sgemm) sgemm = nullptr;
    decltype(&cblas_sgemv) sgemv = nullptr;
    decltype(&openblas_get_corename) coreName = nullptr;

    /// The outcome of opening the library: the entry points, or why there are none.
    struct Loaded {
        std::shared_ptr<const BlasLibrary> library;
        std::string error;
    };

    /// The file names tried, in order (the one the program was linked against before,
    /// which Debian's alternatives point at the installed build).
    static const std::vector<std::string>& standardNames();

    /// Opens the first of `names` that loads and has every entry point. Blocking (a
    /// few milliseconds).
    static Loaded load(const std::vector<std::string>& names);

    /// The process-wide library from `standardNames`, opened on the first call; later
    /// calls return the same outcome. Thread-safe. Throws `std::runtime_error` naming
    /// every file tried when there is none, as a product cannot be computed then.
    static const BlasLibrary& shared();
};

}  // namespace ombrel::platform
