#include "Platform/JsonExternTemplate.h"

// The one copy of `nlohmann::json`'s members the program links (JsonExternTemplate.h).
template class nlohmann::basic_json<>;
