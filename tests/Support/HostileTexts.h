#pragma once

#include <string>
#include <vector>

namespace ombrel::test {

using namespace std::string_literals;

/// Texts a page can hand the program: quotes, control characters, bytes that are not
/// UTF-8 (a lone continuation, a cut sequence, an overlong form, a surrogate, a code
/// point past the last), emoji, and nothing at all.
inline const std::vector<std::string> kHostileTexts = {
    "",
    "plain text",
    "a \"quoted\" back\\slash / and </script>",
    "controls \x01\x08\x09\x0a\x0b\x0c\x0d\x1b\x1f\x7f end\0after nul"s,
    "\xff",
    "cut at the end \xc3",
    "bad second byte \xc3\x28 then ok",
    "cut three \xe2\x82 mid",
    "surrogate \xed\xa0\x80",
    "past the last \xf4\x90\x80\x80",
    "overlong \xc0\xaf",
    "mixed \x80 \xc3\xa9 \"\x01\" \xf0\x9f\x98",
    "emoji \xf0\x9f\x98\x80 family \xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7",
    "\xc3\x9cn\xc3\xaf" "code \xe4\xb8\xad\xe6\x96\x87",
};

}  // namespace ombrel::test
