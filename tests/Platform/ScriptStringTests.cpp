#include "Platform/ScriptString.h"

#include <gtest/gtest.h>

#include <string>

namespace ombrel::platform {
namespace {

TEST(ScriptString, EveryValueStaysInsideItsLiteralAndReadsBackAsItWas) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        const char* literal;
    };
    const Case cases[] = {
        {"plain", "'plain'"},
        {"a'b\"c\\d", R"('a\'b\"c\\d')"},
        {"line\nbreak\rreturn", R"('line\nbreak\rreturn')"},
        // A NUL before a digit must not read as an octal escape ('\01' is one character).
        {"a\0"s "1", R"('a\u00001')"},
        {"tab\tbell\x07" "del\x7f", R"('tab\u0009bell\u0007del\u007f')"},
        {"sep\xE2\x80\xA8par\xE2\x80\xA9", R"('sep\u2028par\u2029')"},
        {"caf\xC3\xA9 \xE2\x80\x94 ok", "'caf\xC3\xA9 \xE2\x80\x94 ok'"},
        {"", "''"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scriptStringLiteral(c.text), c.literal) << c.literal;
        EXPECT_EQ("'" + scriptStringEscaped(c.text) + "'", c.literal) << c.literal;
    }
}

}  // namespace
}  // namespace ombrel::platform
