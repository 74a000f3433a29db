#pragma once

#include <cstddef>
#include <string>

namespace ombrel::platform {

/// out[r] = Σₖ matrix[r × columns + k] × vector[k] for each of `rows` rows of a
/// row-major single-precision matrix: one BLAS matrix–vector product.
void matrixVectorProduct(const float* matrix, std::size_t rows, std::size_t columns, const float* vector, float* out);

/// The processor kernel the BLAS library picked for these products at start (OpenBLAS's
/// core name, e.g. "Haswell", "Zen", "SkylakeX"): `OPENBLAS_CORETYPE` forces it.
std::string blasCoreName();

}  // namespace ombrel::platform
