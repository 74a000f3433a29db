/*
 * Decides from plain text which form field contents are to be hidden: autocomplete tokens, card
 * numbers and one-time codes. The card and code checks share one scan, which gathers digits across
 * single separators and remembers where each run sits. The length and Luhn tests then see digits
 * alone, while the positions let a number be cut out of its text together with its separators. No
 * state is kept between calls.
 */
#include "Services/Agent/SnapshotRedaction.h"

#include <array>
#include <cctype>
#include <vector>

namespace ombrel::SnapshotRedaction {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSeparator(char c) { return c == ' ' || c == '-'; }

/// A run of digits with single separators between them: where it starts and ends in
/// the text, and its digits.
struct DigitRun {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string digits;
};

// A separator is taken only when a digit follows it, so "12-34 x" gives the digits 1234 and ends
// after the 4, while "12  34" with two spaces gives two runs.
std::vector<DigitRun> digitRuns(std::string_view text) {
    std::vector<DigitRun> runs;
    std::size_t at = 0;
    while (at < text.size()) {
        if (!isDigit(text[at])) {
            ++at;
            continue;
        }
        DigitRun run;
        run.begin = at;
        while (at < text.size()) {
            if (isDigit(text[at])) {
                run.digits.push_back(text[at++]);
                run.end = at;
            } else if (isSeparator(text[at]) && at + 1 < text.size() && isDigit(text[at + 1])) {
                ++at;
            } else {
                break;
            }
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

// Counts from the last digit, doubling every second one and taking 9 off a result above 9, which
// equals adding its two digits: "67" gives 7 + (12 - 9) = 10 and passes.
bool passesLuhn(std::string_view digits) {
    int sum = 0;
    bool doubled = false;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        int digit = *it - '0';
        if (doubled) {
            digit *= 2;
            if (digit > 9) digit -= 9;
        }
        sum += digit;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

/// A whole run of 13 to 19 digits that passes the Luhn check (a stretch inside a longer
/// run would pass it by chance one time in ten).
bool holdsCardNumber(const std::string& digits) {
    return digits.size() >= 13 && digits.size() <= 19 && passesLuhn(digits);
}

char lowerAscii(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

bool isSensitiveAutocomplete(std::string_view autocomplete) {
    std::string token;
    auto judge = [&] { return token.rfind("cc-", 0) == 0 || token == "one-time-code"; };
    for (const char c : autocomplete) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (judge()) return true;
            token.clear();
        } else {
            token.push_back(lowerAscii(c));
        }
    }
    // The last token has no white space after it to trigger the test in the loop, so it is judged
    // here.
    return judge();
}

bool containsCardNumber(std::string_view text) {
    for (const auto& run : digitRuns(text))
        if (holdsCardNumber(run.digits)) return true;
    return false;
}

std::string withoutCardNumbers(std::string_view text) {
    std::string out;
    std::size_t copied = 0;
    for (const auto& run : digitRuns(text)) {
        if (!holdsCardNumber(run.digits)) continue;
        out.append(text.substr(copied, run.begin - copied)).append(kRedacted);
        // Skips the number with its inner separators; runs that are not cards stay in the text and
        // go out with the next append.
        copied = run.end;
    }
    out.append(text.substr(copied));
    return out;
}

bool isOneTimeCode(std::string_view value, std::string_view hint) {
    std::size_t first = value.find_first_not_of(' ');
    if (first == std::string_view::npos) return false;
    const std::size_t last = value.find_last_not_of(' ');
    const auto runs = digitRuns(value.substr(first, last - first + 1));
    // One run must fill the trimmed value: "123 456" passes, "12a34" gives two runs and "#1234"
    // starts too late.
    if (runs.size() != 1 || runs[0].begin != 0 || runs[0].end != last - first + 1) return false;
    if (runs[0].digits.size() < 4 || runs[0].digits.size() > 8) return false;
    static constexpr std::array<std::string_view, 14> kCodeWords = {
        "one-time", "one time", "otp",   "code",  "2fa",      "mfa", "totp",
        "passcode", "pin",      "token", "verif", "security", "sms", "authenticat"};
    std::string lowered;
    for (const char c : hint) lowered.push_back(lowerAscii(c));
    for (const auto word : kCodeWords)
        if (lowered.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace ombrel::SnapshotRedaction
