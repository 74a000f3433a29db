#include "Platform/PageTitle.h"

#include "Platform/UnicodeText.h"

namespace ombrel::platform::PageTitle {

std::string bounded(std::string_view title) { return unicode::boundedPrefix(title, kMaxCharacters, kMaxBytes); }

}  // namespace ombrel::platform::PageTitle
