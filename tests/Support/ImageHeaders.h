#pragma once

// The first bytes of picture files, as their headers declare them, for tests that read
// a picture's size without decoding it (no toolkit needed).

#include <initializer_list>
#include <string>

namespace ombrel::test {

/// The bytes of `values`, each taken as one byte.
inline std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

/// A PNG's signature and header chunk declaring `width` × `height`.
inline std::string pngHeader(int width, int height) {
    return bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'}) +
           bytes({(width >> 24) & 0xFF, (width >> 16) & 0xFF, (width >> 8) & 0xFF, width & 0xFF, (height >> 24) & 0xFF,
                  (height >> 16) & 0xFF, (height >> 8) & 0xFF, height & 0xFF, 8, 6, 0, 0, 0});
}

}  // namespace ombrel::test
