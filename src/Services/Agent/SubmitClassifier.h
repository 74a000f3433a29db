#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

/// The one rule for page elements whose click may send a form, make a purchase or
/// delete something: the page tools ask the user before such a click (and before
/// typing with Enter), and the page snapshot marks them, by this same judgement.
namespace SubmitClassifier {

/// What the rule looks at of one element.
struct ElementFacts {
    /// The tag name, lower case.
    std::string tag;
    /// The "type" attribute, lower case; none when missing or empty.
    std::optional<std::string> type;
    bool insideForm = false;
    /// The accessible name, as the snapshot collected it.
    std::string name;
};

/// The words that make a named element submit-like, matched as whole words.
inline constexpr std::array<std::string_view, 20> kSubmitWords = {
    "buy",      "purchase", "order",   "pay",         "checkout",      "check out", "send",
    "post",     "submit",   "confirm", "delete",      "remove",        "subscribe", "sign up",
    "register", "apply",    "book",    "add to cart", "add to basket", "place"};

/// Type "submit" anywhere; inside a form a button (any type) or an input of type
/// "button" or "image"; otherwise a name (lower-cased) holding one of the words with
/// Unicode word boundaries on both sides.
bool isSubmitClass(const ElementFacts& facts);

}  // namespace SubmitClassifier

}  // namespace ombrel
