/*
 * Judges an element first by its type, then by its tag inside a form, and last by the words of its
 * name.
 */
#include "Services/Agent/SubmitClassifier.h"

#include "Platform/UnicodeText.h"

namespace ombrel::SubmitClassifier {

bool isSubmitClass(const ElementFacts& facts) {
    if (facts.type == "submit") return true;
    if (facts.insideForm) {
        if (facts.tag == "button") return true;
        if (facts.tag == "input" && (facts.type == "button" || facts.type == "image")) return true;
    }
    if (facts.name.empty()) return false;
    const std::string name = unicode::lowercased(facts.name);
    // Whole words only: "border" holds "order" but does not match.
    for (const auto word : kSubmitWords)
        if (unicode::containsWholeWord(name, word)) return true;
    return false;
}

}  // namespace ombrel::SubmitClassifier
