/*
 * Builds the JavaScript source that fills login, card and address forms, and the one that posts a
 * card to a page's payment frames; running it and reading its answer is the caller's part. Each
 * script is a self-invoking function that compares the page's host with the expected one before it
 * touches a field, and answers `{wrongSite: true}` on a mismatch. Cards and addresses are tables
 * of values and selectors worked through by one shared script body. Logins have a body of their
 * own, which reports the two fields separately and, unlike the shared one, overwrites text already
 * typed.
 */
#include "Services/AutofillFillScripts.h"

#include "Platform/ScriptString.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace ombrel::AutofillFillScripts {

namespace {

// The result brings its own quotes, since callers put it straight into an expression. Values go
// into a script through here; joined in raw, a quote in a password would end the string early.
std::string literal(std::string_view text) { return platform::scriptStringLiteral(text); }

std::string hostCheck(std::string_view expectedHost) {
    return "if (window.location.hostname.toLowerCase() !== " + literal(expectedHost) +
           ".toLowerCase()) return {wrongSite: true};\n";
}

// Login: the password field first, then the user field anchored to it.
constexpr const char* kLoginBody = R"JS(
  function visible(el) {
    if (!el) return false;
    if (typeof el.checkVisibility === 'function') return el.checkVisibility();
    return el.getClientRects().length > 0;
  }
  function firstVisible(root, selectors) {
    for (var i = 0; i < selectors.length; i++) {
      var all = root.querySelectorAll(selectors[i]);
      for (var j = 0; j < all.length; j++) if (visible(all[j])) return all[j];
    }
    return null;
  }
  function set(el, value) {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, value);
    el.dispatchEvent(new Event('input', {bubbles: true}));
    el.dispatchEvent(new Event('change', {bubbles: true}));
  }
  var USER = ['input[autocomplete~="username"]', 'input[autocomplete~="email"]', 'input[type="email"]',
    'input[name*="email" i]', 'input[name*="user" i]', 'input[name*="login" i]', 'input[id*="email" i]',
    'input[id*="user" i]', 'input[id*="login" i]', 'input[placeholder*="email" i]', 'input[placeholder*="user" i]',
    'input[aria-label*="email" i]', 'input[aria-label*="user" i]'];
  var pass = firstVisible(document, ['input[autocomplete~="current-password"]', 'input[type="password"]']);
  var user = null;
  if (pass) {
    if (pass.form) user = firstVisible(pass.form, USER);
    if (!user) {
      var before = Array.prototype.filter.call(
        document.querySelectorAll('input[type="text"], input[type="email"], input:not([type])'), function(el) {
          return visible(el) && (el.compareDocumentPosition(pass) & Node.DOCUMENT_POSITION_FOLLOWING);
        });
      if (before.length) user = before[before.length - 1];
    }
  }
  if (!user) user = firstVisible(document, USER);
  if (user) set(user, USERNAME);
  var filledPassword = false;
  if (pass && HAS_PASSWORD) { set(pass, PASSWORD); filledPassword = true; }
  return {username: !!user, password: filledPassword};
)JS";

// Cards and addresses: per key, the first empty field a selector finds. A select takes
// the option that fits the value or one of its alternates ("03" fits an option valued
// 3, "2027" failing, "27" fits a two-digit year), else the next selector is tried.
constexpr const char* kFieldsBody = R"JS(
  function squeeze(text) { return String(text).replace(/\s+/g, ''); }
  function option(select, candidates) {
    for (var c = 0; c < candidates.length; c++) {
      var want = candidates[c], number = String(parseInt(want, 10));
      for (var i = 0; i < select.options.length; i++) {
        var o = select.options[i];
        if (o.value === want || (number !== 'NaN' && o.value === number) ||
            (o.text || '').indexOf(want) >= 0 || squeeze(o.value) === squeeze(want)) return o.value;
      }
    }
    return null;
  }
  var count = 0;
  FIELDS.forEach(function(entry) {
    var value = entry[1];
    if (!value) return;
    var selectors = entry[2], candidates = [value].concat(entry[3] || []);
    for (var i = 0; i < selectors.length; i++) {
      try {
        var el = document.querySelector(selectors[i]);
        if (!el) continue;
        var chosen = value;
        if (el.tagName === 'SELECT') {
          chosen = option(el, candidates);
          if (chosen === null || el.value === chosen) continue;
        } else if (el.value) {
          continue;
        }
        var proto = el.tagName === 'SELECT' ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
        var d = Object.getOwnPropertyDescriptor(proto, 'value');
        if (d && d.set) d.set.call(el, chosen); else el.value = chosen;
        if (el.tagName !== 'SELECT') el.dispatchEvent(new Event('input', {bubbles: true}));
        el.dispatchEvent(new Event('change', {bubbles: true}));
        count++;
        return;
      } catch (e) {}
    }
  });
  return count;
)JS";

using Field = std::pair<const char*, std::vector<const char*>>;
/// A field's key and selectors, the value written and the values a select may take instead.
struct FieldValue {
    // Selectors are in order of preference. Only the first element a selector matches is
    // considered: if that one already holds text, the next selector is tried, not the next
    // element.
    Field field;
    // An empty value makes the script skip the entry, which is how a card without a security code
    // or an address without a phone number leaves those fields alone.
    std::string value;
    // Tried in order after `value`, and only for a select; a text field gets `value` itself. The
    // default lets table entries leave this out.
    std::vector<std::string> alternates = {};
};

// Each entry becomes `[key, value, [selectors], [alternates]]`, and the script reads these by
// position, so the order here and in `kFieldsBody` must agree. The comma after the last entry is
// harmless, as JavaScript adds no element for it. Entries are filled in table order, so a text
// field written by one entry counts as taken for those after it.
std::string fieldsScript(const std::vector<FieldValue>& fields, std::string_view expectedHost) {
    std::string list = "[";
    for (const auto& [field, value, alternates] : fields) {
        list += "[" + literal(field.first) + ", " + literal(value) + ", [";
        for (std::size_t i = 0; i < field.second.size(); ++i)
            list += (i ? ", " : "") + literal(field.second[i]);
        list += "], [";
        for (std::size_t i = 0; i < alternates.size(); ++i) list += (i ? ", " : "") + literal(alternates[i]);
        list += "]],";
    }
    list += "]";
    return "(function() {\n" + hostCheck(expectedHost) + "  var FIELDS = " + list + ";\n" + kFieldsBody + "})()";
}

}  // namespace

std::string escapeJS(std::string_view text) { return platform::scriptStringEscaped(text); }

// The user field is looked for in the password field's form, then as the last visible text field
// before the password, then anywhere in the page. Selectors are tried one after the other, so a
// field marked with `autocomplete` wins over one matched by name that stands earlier in the page.
// Values go in through the prototype's setter, followed by `input` and `change` events, so that
// page frameworks that track the field notice the change.
std::string loginScript(std::string_view username, std::string_view password, bool hasPassword,
                        std::string_view expectedHost) {
    // `HAS_PASSWORD` keeps a password that could not be read apart from an empty one: when it is
    // false, the password field is not touched.
    return "(function() {\n" + hostCheck(expectedHost) + "  var USERNAME = " + literal(username) +
           ", PASSWORD = " + literal(hasPassword ? password : std::string_view()) +
           ", HAS_PASSWORD = " + (hasPassword ? "true" : "false") + ";\n" + kLoginBody + "})()";
}

// Month and year come before the combined date on purpose. A text field named "expiration_month"
// also matches the combined entry's "expir" selector, but by then it holds "03" and is passed
// over.
std::string cardScript(const CreditCardCredential& card, std::string_view expectedHost) {
    char month[8];
    std::snprintf(month, sizeof month, "%02lld", static_cast<long long>(card.expirationMonth));
    char shortYear[8];
    // The remainder of a negative number is negative in C++, so 100 is added before the second
    // remainder: 2027 gives 27, 2005 gives "05" and -1 gives 99.
    std::snprintf(shortYear, sizeof shortYear, "%02lld", static_cast<long long>(((card.expirationYear % 100) + 100) % 100));
    const std::string year = std::to_string(card.expirationYear);
    // For March 2027 a text field gets "03/27", while a select may also take "03/2027", "03-2027"
    // or "03 / 27". A year select that knows no "2027" is tried with "27".
    return fieldsScript(
        {
            {{"cc_number", {"[autocomplete=\"cc-number\"]", "[name*=\"card\"][name*=\"num\"]", "[name*=\"cc-num\"]",
                            "[data-card-number]"}},
             card.cardNumber},
            {{"cc_name", {"[autocomplete=\"cc-name\"]", "[name*=\"card\"][name*=\"name\"]", "[name*=\"holder\"]"}},
             card.cardholderName},
            {{"cc_exp_month", {"[autocomplete=\"cc-exp-month\"]", "[name*=\"exp\"][name*=\"month\"]",
                               "select[name*=\"month\"]"}},
             month},
            {{"cc_exp_year", {"[autocomplete=\"cc-exp-year\"]", "[name*=\"exp\"][name*=\"year\"]",
                              "select[name*=\"year\"]"}},
             year,
             {shortYear}},
            {{"cc_exp", {"[autocomplete=\"cc-exp\"]", "[name*=\"expir\" i]", "[id*=\"expir\" i]"}},
             std::string(month) + "/" + shortYear,
             {std::string(month) + "/" + year, std::string(month) + "-" + year, std::string(month) + " / " + shortYear}},
            {{"cc_cvv", {"[autocomplete=\"cc-csc\"]", "[name*=\"cvv\"]", "[name*=\"cvc\"]", "[name*=\"security\"]"}},
             card.cvv.value_or("")},
        },
        expectedHost);
}

// Also used for a card's billing address, after the card fields are filled. A state or country
// select takes an option whose value equals the stored text or whose label contains it: "Ohio"
// picks the option valued "OH" and labelled "Ohio".
std::string addressScript(const AddressCredential& a, std::string_view expectedHost) {
    return fieldsScript(
        {
            {{"name", {"[autocomplete=\"name\"]", "[name*=\"name\"]:not([name*=\"user\"])"}}, a.fullName()},
            {{"address_line1", {"[autocomplete=\"address-line1\"]", "[autocomplete=\"street-address\"]",
                                "[name*=\"address\"][name*=\"1\"]", "[name*=\"street\"]"}},
             a.streetAddress},
            {{"address_line2", {"[autocomplete=\"address-line2\"]", "[name*=\"address\"][name*=\"2\"]",
                                "[name*=\"apt\"]", "[name*=\"suite\"]"}},
             a.streetAddress2.value_or("")},
            {{"city", {"[autocomplete=\"address-level2\"]", "[name*=\"city\"]", "[name*=\"town\"]",
                       "[name*=\"locality\"]", "[name*=\"level2\"]", "[name*=\"level-2\"]"}},
             a.city},
            {{"state", {"[autocomplete=\"address-level1\"]", "[name*=\"state\"]", "[name*=\"province\"]",
                        "[name*=\"region\"]"}},
             a.state},
            {{"postal_code", {"[autocomplete=\"postal-code\"]", "[name*=\"zip\"]", "[name*=\"postal\"]"}}, a.postalCode},
            {{"country", {"[autocomplete=\"country\"]", "[name*=\"country\"]"}}, a.country},
            {{"phone", {"[autocomplete=\"tel\"]", "[name*=\"phone\"]", "[name*=\"tel\"]", "[type=\"tel\"]"}},
             a.phone.value_or("")},
            {{"email", {"[autocomplete=\"email\"]", "[name*=\"email\"]", "[type=\"email\"]"}}, a.email.value_or("")},
        },
        expectedHost);
}

// A script in the main frame can't reach into a frame of another origin, so the card travels by
// `postMessage`. The target is the origin of the frame's address, and the browser drops the
// message if the frame shows another origin by then.
std::string cardFramesScript(const CreditCardCredential& card, std::string_view fillToken,
                             std::string_view expectedHost) {
    char month[8];
    std::snprintf(month, sizeof month, "%02lld", static_cast<long long>(card.expirationMonth));
    const std::string year = std::to_string(card.expirationYear);
    // The length test keeps `size() - 2` from wrapping around on a one-digit year, where `substr`
    // would throw; "2027" gives "27".
    const std::string shortYear = year.size() > 2 ? year.substr(year.size() - 2) : year;
    // The raw string closes the function opened here. Frames whose address can't be parsed, has no
    // usable origin or isn't https are skipped, and the count returned covers only the posts that
    // did not throw.
    return "(function() {\n" + hostCheck(expectedHost) + "  var card = {type: '__ombrelFillCard', token: " +
           literal(fillToken) + ", cardNumber: " + literal(card.cardNumber) + ", cardholderName: " +
           literal(card.cardholderName) + ", expMonth: " + literal(month) + ", expYear: " + literal(year) +
           ", expCombined: " + literal(std::string(month) + "/" + shortYear) + ", cvv: " + literal(card.cvv.value_or("")) +
           "};\n" + R"JS(
  var PROVIDERS = ['stripe', 'square', 'braintree', 'paypal', 'adyen', 'checkout'];
  var sent = 0;
  document.querySelectorAll('iframe').forEach(function(frame) {
    var named = (frame.src || '').toLowerCase() + ' ' + (frame.name || '').toLowerCase();
    if (!PROVIDERS.some(function(p) { return named.indexOf(p) >= 0; })) return;
    var origin;
    try { origin = new URL(frame.src, window.location.href).origin; } catch (e) { return; }
    if (!origin || origin === 'null' || !/^https:/.test(origin)) return;
    try { frame.contentWindow.postMessage(card, origin); sent++; } catch (e) {}
  });
  return sent;
})()JS";
}

}  // namespace ombrel::AutofillFillScripts
