#include "Platform/PageTitle.h"

#include "Platform/UnicodeText.h"

namespace ombrel::platform::PageTitle {

std::string bounded(std::string_view title) {
    // A generous start first, so a title led by a run of blanks keeps its words.
    const std::string start = unicode::boundedPrefix(title, 4 * kMaxCharacters, 4 * kMaxBytes);
    const std::string line = unicode::singleLine(start);
    // A cut may end on a blank: it goes too.
    return unicode::trimWhitespaceAndNewlines(unicode::boundedPrefix(line, kMaxCharacters, kMaxBytes));
}

}  // namespace ombrel::platform::PageTitle

namespace ombrel::platform::PageDescription {

std::string bounded(std::string_view description) {
    const std::string start = unicode::boundedPrefix(description, 4 * kMaxCharacters, 4 * kMaxBytes);
    const std::string plain = unicode::withoutControlCharacters(start);
    return unicode::boundedPrefix(unicode::trimWhitespaceAndNewlines(plain), kMaxCharacters, kMaxBytes);
}

}  // namespace ombrel::platform::PageDescription
