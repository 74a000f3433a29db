# Precompiled headers for Clang (the sanitizer build): the standard library, JSON and
# the signal library are parsed once per library instead of once per batch, which cuts
# about a fifth of that build's work. GCC gains nothing from them here (loading its
# large precompiled image costs what parsing saved) and GCC 12 then reports false
# -Warray-bounds inside libstdc++'s string copies, so they are off for GCC.
# Only outside headers go in, never the program's own, so a file still has to include
# what it uses from the floors and the floors' fences still hold.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(ombrel_pch_default ON)
else()
  set(ombrel_pch_default OFF)
endif()
option(OMBREL_PRECOMPILED_HEADERS "Precompile the outside headers every library includes" ${ombrel_pch_default})

set(OMBREL_PCH_COMMON
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstring>
  <deque> <filesystem> <functional> <limits> <map> <memory> <mutex> <optional> <set>
  <stdexcept> <string> <string_view> <thread> <unordered_map> <unordered_set> <utility>
  <variant> <vector> <nlohmann/json.hpp> <sigc++/sigc++.h>)

# ombrel_precompiled_headers(target [header...]): the common headers and the given ones.
function(ombrel_precompiled_headers target)
  if(OMBREL_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${OMBREL_PCH_COMMON} ${ARGN})
  endif()
endfunction()
