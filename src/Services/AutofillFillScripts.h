#pragma once

#include "Models/AutofillCredentials.h"

#include <string>
#include <string_view>

namespace ombrel::AutofillFillScripts {

/// `text` as the inside of a single-quoted JavaScript string literal: backslash,
/// single quote, double quote, line feed and carriage return escaped in that order,
/// and every other control character and the two Unicode line separators as \uXXXX,
/// so no value can end the literal or the script.
std::string escapeJS(std::string_view text);

/// The scripts that put a saved login, card or address into the page's fields. Each
/// runs in the program's own world of the main frame and first checks that the page
/// still stands on `expectedHost`: one that moved on meanwhile gets nothing and
/// answers {"wrongSite": true}. A login answers {"username": bool, "password": bool};
/// a card or address the number of fields it filled.
std::string loginScript(std::string_view username, std::string_view password, bool hasPassword,
                        std::string_view expectedHost);
std::string cardScript(const CreditCardCredential& card, std::string_view expectedHost);
std::string addressScript(const AddressCredential& address, std::string_view expectedHost);
/// Hands a card to the payment provider frames inside the page (whose fields the main
/// frame cannot reach), each at the origin its frame element names, so a frame that
/// went elsewhere, or any other frame, never receives the number or the security code;
/// the frames' fill listener takes it only from the top window's own world and with
/// `fillToken`. Answers the number of frames it was handed to.
std::string cardFramesScript(const CreditCardCredential& card, std::string_view fillToken,
                             std::string_view expectedHost);

}  // namespace ombrel::AutofillFillScripts
