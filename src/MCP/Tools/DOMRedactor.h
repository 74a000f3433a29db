#pragma once

#include <string>
#include <string_view>

namespace ombrel::DOMRedactor {

/// Redacted markup, and whether anything in it was changed.
struct Redaction {
    std::string html;
    bool redactionsApplied = false;
};

/// Blanks what a page's markup must not hand to an agent, reading its tags as the
/// engine serialises them (attribute values quoted or not, a ">" inside a quoted
/// value, upper or mixed case, a tag left open at the end of a cut document):
/// - the `value` of an `<input>` of type "password", of one whose `autocomplete`
///   names a payment-card field (a token beginning with "cc-"), and of any element
///   marked `data-sensitive="true"` (void elements such as `<input>` included):
///   written `value=""`, the rest of the tag as it was;
/// - the content of any other element marked `data-sensitive="true"` (custom
///   elements with hyphens included), up to its own end tag, elements of the same
///   name nested inside counted: written "[redacted]"; one left open runs to the end.
/// Comments and the text of scripts and style sheets are never read as tags. A second
/// pass changes nothing and reports nothing.
Redaction redactWithReport(std::string_view html);

/// The markup as text: tags, comments and declarations removed, the contents of
/// scripts and style sheets dropped, trimmed at both ends; entities stay as written.
std::string textOf(std::string_view html);

}  // namespace ombrel::DOMRedactor
