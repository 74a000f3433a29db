#pragma once

#include <string>
#include <string_view>

namespace ombrel {

/// What of a form field the page snapshot must not hand to the agent, beyond password
/// values (which the snapshot script never reads): payment-card and one-time-code
/// fields, and values that read as a card number or a one-time code in any field.
namespace SnapshotRedaction {

/// The text put in place of a card number inside a name.
inline constexpr std::string_view kRedacted = "[redacted]";

/// Whether an `autocomplete` attribute names a payment-card field (a token beginning
/// with "cc-") or a one-time code ("one-time-code"). Tokens are white-space separated,
/// compared without regard to ASCII case.
bool isSensitiveAutocomplete(std::string_view autocomplete);

/// Whether the text holds a card number: 13 to 19 digits, single spaces or hyphens
/// allowed between them, that pass the Luhn check.
bool containsCardNumber(std::string_view text);

/// The text with every card number in it replaced by `kRedacted`.
std::string withoutCardNumbers(std::string_view text);

/// Whether a field's value reads as a one-time code: 4 to 8 digits (single spaces or
/// hyphens allowed between them) in a field whose hint (its autocomplete, name, id and
/// label, lower case) speaks of a code, a PIN, a token or a verification.
bool isOneTimeCode(std::string_view value, std::string_view hint);

}  // namespace SnapshotRedaction

}  // namespace ombrel
