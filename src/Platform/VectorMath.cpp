/*
 * Computes single-precision matrix–vector products through the shared BLAS library, one slice of
 * rows at a time, and reports that library's core name.
 */
#include "Platform/VectorMath.h"

#include "Platform/BlasLibrary.h"

#include <climits>

namespace ombrel::platform {

void matrixVectorProduct(const float* matrix, std::size_t rows, std::size_t columns, const float* vector, float* out) {
    // BLAS counts in int: a taller matrix goes in slices.
    constexpr std::size_t kMaxRows = INT_MAX / 2;
    const auto sgemv = BlasLibrary::shared().sgemv;
    for (std::size_t start = 0; start < rows; start += kMaxRows) {
        const std::size_t count = rows - start < kMaxRows ? rows - start : kMaxRows;
        // The zero beta makes BLAS overwrite `out`, so its earlier contents don't matter;
        // `columns` is not sliced and must fit an int.
        sgemv(CblasRowMajor, CblasNoTrans, static_cast<int>(count), static_cast<int>(columns), 1.0f,
              matrix + start * columns, static_cast<int>(columns), vector, 1, 0.0f, out + start, 1);
    }
}

std::string blasCoreName() {
    // A std::string must not be built from a null pointer, so no name becomes empty text.
    const char* name = BlasLibrary::shared().coreName();
    return name ? name : "";
}

}  // namespace ombrel::platform
