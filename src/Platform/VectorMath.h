#pragma once

#include <cstddef>

namespace ombrel::platform {

/// out[r] = Σₖ matrix[r × columns + k] × vector[k] for each of `rows` rows of a
/// row-major single-precision matrix: one BLAS matrix–vector product.
void matrixVectorProduct(const float* matrix, std::size_t rows, std::size_t columns, const float* vector, float* out);

}  // namespace ombrel::platform
