/*
 * Runs small HTML snippets through the redactor and compares the exact output: redactWithReport
 * blanks secret values and marked content and leaves the rest of the markup as it was, while
 * textOf reduces markup to its readable text. Both tests are tables and share no state. The
 * redaction loop feeds its own output back in, so an expected string must be one the redactor
 * leaves alone and reports as unchanged.
 */
#include "MCP/Tools/DOMRedactor.h"

#include <gtest/gtest.h>

#include <string>

namespace ombrel {
namespace {

struct RedactionCase {
    const char* name;
    std::string html;
    std::string redacted;
    // Tells whether something changed, not whether a rule matched: a password field that is
    // already blank gives false.
    bool applied;
};

// A password type or a payment-card autocomplete token blanks the value attribute. The
// data-sensitive mark blanks the value of a void element and replaces the content of other
// elements with [redacted]. Cut-off markup is covered as well: value="hunt without its closing
// quote becomes value="", and a marked div left open is redacted to the end.
TEST(DOMRedactor, BlanksSecretsAndMarkedContentAndNothingElse) {
    // The value may stand before the type, so the whole tag has to be read before deciding, and a
    // '>' within quotes does not end it. A blanked value is written with double quotes whatever it
    // had before. In the nested case the first </div> closes the inner div, so "secret" still
    // belongs to the marked one and has to go.
    const RedactionCase cases[] = {
        {"password value after type", R"(<input type="password" value="hunter2" id="p">)",
         R"(<input type="password" value="" id="p">)", true},
        {"single-quoted value before an upper-case type", R"(<INPUT value='hunter2' TYPE='PASSWORD'>)",
         R"(<INPUT value="" TYPE='PASSWORD'>)", true},
        {"unquoted attributes", R"(<input type=password value=hunter2>)", R"(<input type=password value="">)", true},
        {"a '>' inside an earlier attribute's value", R"(<input data-x="a>b" type="password" value="hunter2">)",
         R"(<input data-x="a>b" type="password" value="">)", true},
        {"a '>' inside the value", R"(<input type="password" value="a>b">)", R"(<input type="password" value="">)",
         true},
        {"payment-card field", R"(<input autocomplete="cc-number" value="4111111111111111">)",
         R"(<input autocomplete="cc-number" value="">)", true},
        {"payment-card token after a section", R"(<input autocomplete="billing cc-csc" value="123">)",
         R"(<input autocomplete="billing cc-csc" value="">)", true},
        {"other autocomplete keeps its value", R"(<input autocomplete="email" value="a@b.example">)",
         R"(<input autocomplete="email" value="a@b.example">)", false},
        {"password without a value", R"(<input type="password" name="p">)", R"(<input type="password" name="p">)",
         false},
        {"marked void element", R"(<input data-sensitive="true" value="secret-token" name="t">)",
         R"(<input data-sensitive="true" value="" name="t">)", true},
        {"marked element over several lines", "<div data-sensitive=\"true\">Account\n<b>42</b></div><p>ok</p>",
         "<div data-sensitive=\"true\">[redacted]</div><p>ok</p>", true},
        {"marked custom element", R"(<x-account data-sensitive="true">IBAN DE00</x-account>)",
         R"(<x-account data-sensitive="true">[redacted]</x-account>)", true},
        {"nested element of the same name", R"(<div data-sensitive="true"><div>a</div>secret</div><p>ok</p>)",
         R"(<div data-sensitive="true">[redacted]</div><p>ok</p>)", true},
        {"end tag inside a script is no end tag",
         R"(<div data-sensitive="true"><script>"</div>"</script>secret</div>)",
         R"(<div data-sensitive="true">[redacted]</div>)", true},
        {"marked element left open runs to the end", R"(<p>a</p><div data-sensitive="true">secret)",
         R"(<p>a</p><div data-sensitive="true">[redacted])", true},
        {"password tag cut at the end", R"(<p>a</p><input type="password" value="hunt)",
         R"(<p>a</p><input type="password" value="")", true},
        {"a tag inside a comment is left", R"(<!-- <input type="password" value="x"> --><p>ok</p>)",
         R"(<!-- <input type="password" value="x"> --><p>ok</p>)", false},
        {"nothing to redact", "<html><body><p title=\"a > b\">Hello</p></body></html>",
         "<html><body><p title=\"a > b\">Hello</p></body></html>", false},
        {"already redacted", R"(<input type="password" value=""><div data-sensitive="true">[redacted]</div>)",
         R"(<input type="password" value=""><div data-sensitive="true">[redacted]</div>)", false},
    };
    for (const auto& c : cases) {
        const auto result = DOMRedactor::redactWithReport(c.html);
        // The non-fatal form lets the remaining cases run after a mismatch; the name is streamed
        // in to tell them apart.
        EXPECT_EQ(result.html, c.redacted) << c.name;
        EXPECT_EQ(result.redactionsApplied, c.applied) << c.name;
        // A second pass changes nothing.
        const auto again = DOMRedactor::redactWithReport(result.html);
        EXPECT_EQ(again.html, result.html) << c.name;
        EXPECT_FALSE(again.redactionsApplied) << c.name;
    }
}

// The page's text as a browser lays it out: block elements and line breaks part words,
// table cells are parted by a space, white space runs are one space.
TEST(DOMRedactor, TextDropsTagsScriptsAndStyleSheets) {
    // Entities stay as written, so "&amp;" is not decoded, and a "<" followed by a space is plain
    // text. Adjoining block boundaries give one line break: "</div><div><div>" parts a and b by a
    // single newline. Tags inside a script string vanish with the script, and no white space is
    // left at either end.
    const struct {
        std::string html;
        std::string text;
    } cases[] = {
        {"<p>Hello <b>world</b></p>", "Hello world"},
        {"<style>p { color: red }</style><p>Shown</p><script>var secret = '<b>x</b>';</script>", "Shown"},
        {"<SCRIPT type=\"text/javascript\">alert(1)</SCRIPT>After", "After"},
        {"<title>Page</title>\n  <p>a &amp; b</p>\n", "Page\na &amp; b"},
        {"1 < 2 and <!-- note --> 3", "1 < 2 and 3"},
        {"<h1>Alpha</h1><p>Two</p><ul><li><a href=\"/a\">same site</a></li>"
         "<li><a href=\"//b\">other site</a></li></ul>",
         "Alpha\nTwo\nsame site\nother site"},
        {"one<br>two<br/>three", "one\ntwo\nthree"},
        {"<div>a</div><div><div>b</div></div>", "a\nb"},
        {"<table><tr><td>x</td><td>y</td></tr><tr><th>z</th></tr></table>", "x y\nz"},
        {"<p>  spread\n\n   out  </p>", "spread out"},
        {"<input data-x=\"a>b\" type=\"password\" value=\"hunter2\">after", "after"},
    };
    // These cases have no name, so the input itself identifies a failure.
    for (const auto& c : cases) EXPECT_EQ(DOMRedactor::textOf(c.html), c.text) << c.html;
}

}  // namespace
}  // namespace ombrel
