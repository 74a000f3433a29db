#pragma once

// The JSON value type, compiled once for the whole program: this declaration (the build
// puts it ahead of every file of the program and its tests, with `-include`) tells each
// translation unit that the members of `nlohmann::json` are compiled elsewhere, in
// JsonExternTemplate.cpp, instead of in every unity batch that reads or builds JSON.
// The conversions of our own records stay where they are written; what is shared is the
// parser, the serialiser and the value's own members, which each batch compiled again.

#include <nlohmann/json.hpp>

extern template class nlohmann::basic_json<>;
