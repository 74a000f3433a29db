/*
 * Holds the JavaScript that autofill puts into pages and hands it out as strings. The engine
 * classifies fields and forms by their attributes and posts focus, blur, typed passwords and
 * submissions to named message handlers; the fetch watch posts its logins under the same handler
 * name as the engine. Each script sets a flag on its window and returns at once when it finds it,
 * so a second run in the same world adds no second set of listeners. The fill listener works the
 * other way round: it takes a card from the top window, and its source needs the run's token
 * before use.
 */
#include "Services/AutofillPageScripts.h"

#include "Platform/Crypto.h"

#include <array>
#include <utility>

namespace ombrel {

namespace {

// The engine. Field kinds: [kind, autocomplete tokens, name patterns, control types],
// tried in order; within one kind a token decides before the name patterns.
constexpr const char* kEngine = R"JS((function() {
  'use strict';
  try { if (window.localStorage.getItem('__ombrel_autofill_disabled') === 'true') return; } catch (e) {}
  if (window.__ombrelAutofillInitialized) return;
  window.__ombrelAutofillInitialized = true;
  function post(name, body) {
    try { window.webkit.messageHandlers[name].postMessage(body); } catch (e) {}
  }
  var FIELD_PATTERNS = [
    ['username', ['username'], [/user[-_]?name/i, /login[-_]?id/i, /account/i], ['text', 'email']],
    ['email', ['email'], [/e[-_]?mail/i], ['email', 'text']],
    ['password', ['current-password'], [/login[-_]?pass/i], ['password']],
    ['password_new', ['new-password'], [/new[-_]?pass/i, /create[-_]?pass/i], ['password']],
    ['password_confirm', [], [/confirm[-_]?pass/i, /re[-_]?pass/i, /pass[-_]?confirm/i, /verify[-_]?pass/i], ['password']],
    ['cc_number', ['cc-number'], [/card[-_]?num/i, /cc[-_]?num/i, /credit[-_]?card/i], ['text', 'tel', 'number']],
    ['cc_name', ['cc-name'], [/card[-_]?holder/i, /cc[-_]?name/i, /name[-_]?on[-_]?card/i], ['text']],
    ['cc_expiry', ['cc-exp'], [/expir/i, /exp[-_]?date/i], ['text', 'tel', 'month']],
    ['cc_exp_month', ['cc-exp-month'], [/exp[-_]?month/i, /card[-_]?month/i], ['text', 'tel', 'number', 'select-one']],
    ['cc_exp_year', ['cc-exp-year'], [/exp[-_]?year/i, /card[-_]?year/i], ['text', 'tel', 'number', 'select-one']],
    ['cc_cvv', ['cc-csc'], [/cvv/i, /cvc/i, /csc/i, /security[-_]?code/i, /card[-_]?code/i], ['text', 'tel', 'number', 'password']],
    ['address_line1', ['address-line1', 'street-address'], [/address[-_]?1/i, /street/i, /addr[-_]?line/i], ['text']],
    ['address_line2', ['address-line2'], [/address[-_]?2/i, /apt/i, /suite/i, /unit/i], ['text']],
    ['city', ['address-level2'], [/city/i, /town/i, /locality/i, /address[-_]?city/i, /level[-_]?2/i, /municipality/i, /suburb/i], ['text']],
    ['state', ['address-level1'], [/state/i, /province/i, /region/i], ['text', 'select-one']],
    ['postal_code', ['postal-code'], [/zip/i, /postal/i, /post[-_]?code/i], ['text', 'tel']],
    ['country', ['country', 'country-name'], [/country/i, /nation/i], ['text', 'select-one']],
    ['phone', ['tel', 'tel-national'], [/phone/i, /mobile/i, /tel(ephone)?/i, /cell/i], ['tel', 'text', 'number']],
    ['full_name', ['name'], [/full[-_]?name/i, /your[-_]?name/i], ['text']],
    ['first_name', ['given-name'], [/first[-_]?name/i, /given[-_]?name/i, /forename/i], ['text']],
    ['middle_name', ['additional-name'], [/middle[-_]?name/i, /additional[-_]?name/i], ['text']],
    ['last_name', ['family-name'], [/last[-_]?name/i, /family[-_]?name/i, /surname/i], ['text']]
  ];
  function isField(el) { return el && (el.tagName === 'INPUT' || el.tagName === 'SELECT'); }
  function classifyField(el) {
    var tokens = (el.getAttribute('autocomplete') || '').toLowerCase().trim().split(/\s+/).filter(Boolean);
    var text = [el.name, el.id, el.placeholder, el.getAttribute('aria-label')].map(function(t) {
      return (t || '').toLowerCase();
    }).join(' ');
    var type = (el.type || '').toLowerCase() || 'text';
    for (var i = 0; i < FIELD_PATTERNS.length; i++) {
      var p = FIELD_PATTERNS[i];
      if (p[1].some(function(t) { return tokens.indexOf(t) >= 0; })) return p[0];
      if (p[3].indexOf(type) >= 0 && p[2].some(function(r) { return r.test(text); })) return p[0];
    }
    if (type === 'password') return 'password';
    if (type === 'email') return 'email';
    if (type === 'tel') return 'phone';
    return 'unknown';
  }
  function scanFormFields(form) {
    if (!form) return [];
    var kinds = [];
    form.querySelectorAll('input, select').forEach(function(el) {
      var t = (el.type || '').toLowerCase();
      if (el.tagName === 'INPUT' && (t === 'hidden' || t === 'submit' || t === 'button')) return;
      var kind = classifyField(el);
      if (kind !== 'unknown') kinds.push(kind);
    });
    return kinds;
  }
  function classifyForm(kinds) {
    function has(k) { return kinds.indexOf(k) >= 0; }
    function some(f) { return kinds.some(f); }
    if (some(function(k) { return k.indexOf('cc_') === 0; })) return 'payment';
    if (has('password_new') || has('password_confirm')) return 'registration';
    var addressy = some(function(k) { return k.indexOf('address') === 0; });
    if ((has('username') || has('email')) && has('password') && !addressy) return 'login';
    if (addressy || has('city') || has('state') || has('postal_code')) return 'address';
    if ((has('full_name') || has('first_name')) && (has('email') || has('phone')) && !has('password')) return 'contact';
    return 'unknown';
  }
  function getFieldId(el) {
    if (el.id) return 'id:' + el.id;
    if (el.name) return 'name:' + el.name;
    var scope = el.form || document;
    return 'index:' + Array.prototype.indexOf.call(scope.querySelectorAll('input, select'), el);
  }
  function getFieldRect(el) {
    var r = el.getBoundingClientRect();
    return {x: r.left, y: r.top, width: r.width, height: r.height, bottom: r.bottom};
  }
  function handleFieldFocus(el) {
    if (!isField(el)) return;
    var kind = classifyField(el);
    if (kind === 'unknown' || (el.value || '').length > 2) return;
    var form = el.closest('form');
    post('autofillFieldFocused', {fieldId: getFieldId(el), fieldType: kind,
      formType: form ? classifyForm(scanFormFields(form)) : 'unknown', rect: getFieldRect(el),
      domain: window.location.hostname, url: window.location.href});
  }
  function handleFieldBlur(el) {
    if (!isField(el)) return;
    var kind = classifyField(el);
    if (kind === 'unknown') return;
    var id = getFieldId(el);
    setTimeout(function() {
      post('autofillFieldBlurred', {fieldId: id, fieldType: kind, domain: window.location.hostname});
    }, 150);
  }
  function capture(form) {
    var data = {};
    form.querySelectorAll('input, select').forEach(function(el) {
      var kind = classifyField(el);
      if (kind !== 'unknown' && el.value) data[kind] = el.value;
    });
    return data;
  }
  function nameParts(data) {
    var first = data.first_name || '', middle = data.middle_name || '', last = data.last_name || '';
    if (!first && !last && data.full_name) {
      var parts = data.full_name.trim().split(/\s+/);
      first = parts[0] || '';
      if (parts.length === 2) last = parts[1];
      if (parts.length > 2) { last = parts[parts.length - 1]; middle = parts.slice(1, -1).join(' '); }
    }
    return {first: first, middle: middle, last: last};
  }
  function postAddress(data) {
    var n = nameParts(data);
    post('autofillAddressSubmitted', {firstName: n.first, middleName: n.middle, lastName: n.last,
      streetAddress: data.address_line1 || '', streetAddress2: data.address_line2 || '', city: data.city || '',
      state: data.state || '', postalCode: data.postal_code || '', country: data.country || '',
      phone: data.phone || '', email: data.email || '', domain: window.location.hostname, url: window.location.href});
  }
  function handleFormSubmit(event) {
    var form = event.target;
    if (!form || form.tagName !== 'FORM') return;
    var type = classifyForm(scanFormFields(form));
    var data = capture(form);
    if (type === 'login' || type === 'registration') {
      var user = data.username || data.email || '', pass = data.password || data.password_new || '';
      if (user && pass)
        post('autofillFormSubmitted', {formType: type, username: user, password: pass,
          domain: window.location.hostname, url: window.location.href});
    } else if (type === 'address') {
      if (data.address_line1 || data.city) postAddress(data);
    } else if (type === 'payment') {
      var hasExpiry = data.cc_expiry || (data.cc_exp_month && data.cc_exp_year);
      if (!data.cc_number || !hasExpiry) return;
      var month = data.cc_exp_month || '', year = data.cc_exp_year || '';
      if (!month && data.cc_expiry) {
        var parts = data.cc_expiry.split(/[\/-]/);
        if (parts.length >= 2) { month = parts[0].trim(); year = parts[1].trim(); }
      }
      var billing = {streetAddress: data.address_line1 || '', streetAddress2: data.address_line2 || '',
        city: data.city || '', state: data.state || '', postalCode: data.postal_code || '', country: data.country || ''};
      post('autofillCardSubmitted', {cardholderName: data.cc_name || '', cardNumber: data.cc_number,
        expirationMonth: month, expirationYear: year, cvv: data.cc_cvv || '',
        billingAddress: (billing.streetAddress || billing.city) ? billing : null,
        domain: window.location.hostname, url: window.location.href});
    }
  }
  function handleSubmitButtonClick(event) {
    var button = event.target && event.target.closest &&
      event.target.closest('button, input[type="submit"], input[type="button"]');
    if (!button) return;
    var text = (button.textContent || '').toLowerCase(), value = (button.value || '').toLowerCase();
    if (button.type !== 'submit' && !/submit|continue|next/.test(text) && value.indexOf('submit') < 0) return;
    var form = button.closest('form') || document.querySelector('form');
    if (!form) return;
    var type = classifyForm(scanFormFields(form));
    if (type !== 'address' && type !== 'contact') return;
    var data = capture(form);
    if (data.address_line1 || data.city) postAddress(data);
  }
  function handlePasswordInput(event) {
    var el = event.target;
    if (!el || el.tagName !== 'INPUT' || (el.type || '').toLowerCase() !== 'password' || !el.value) return;
    var user = '';
    var inputs = document.querySelectorAll('input');
    for (var i = 0; i < inputs.length; i++) {
      var kind = classifyField(inputs[i]);
      if ((kind === 'username' || kind === 'email') && inputs[i].value) { user = inputs[i].value; break; }
    }
    post('autofillPasswordTyped', {password: el.value, username: user, domain: window.location.hostname});
  }
  function focusActiveField() {
    var el = document.activeElement;
    if (isField(el) && classifyField(el) !== 'unknown' && (el.value || '').length <= 2) handleFieldFocus(el);
  }
  document.addEventListener('focusin', function(e) { handleFieldFocus(e.target); }, true);
  document.addEventListener('focusout', function(e) { handleFieldBlur(e.target); }, true);
  document.addEventListener('submit', handleFormSubmit, true);
  document.addEventListener('click', handleSubmitButtonClick, true);
  document.addEventListener('input', handlePasswordInput, true);
  document.addEventListener('click', function(e) { if (isField(e.target)) handleFieldFocus(e.target); }, true);
  setTimeout(focusActiveField, 500);
  try {
    new MutationObserver(function(records) {
      records.forEach(function(record) {
        for (var i = 0; i < record.addedNodes.length; i++) {
          var n = record.addedNodes[i];
          if (n.nodeType !== 1) continue;
          if (n.tagName === 'FORM' || n.tagName === 'INPUT' || (n.querySelector && n.querySelector('form, input'))) {
            setTimeout(focusActiveField, 100);
            break;
          }
        }
      });
    }).observe(document.body || document.documentElement, {childList: true, subtree: true});
  } catch (e) {}
})();)JS";

// A login a page sends by itself: a POST whose body holds a user key and a password
// key. A key that reads as both is a password key only, so a password is never taken
// for the user name.
constexpr const char* kFetchWatch = R"JS((function() {
  'use strict';
  try { if (window.localStorage.getItem('__ombrel_autofill_disabled') === 'true') return; } catch (e) {}
  if (window.__ombrelFetchWatchInstalled || typeof window.fetch !== 'function') return;
  window.__ombrelFetchWatchInstalled = true;
  var original = window.fetch;
  var USER = /user|email|login|account/, PASS = /pass|pwd/;
  function inspect(options) {
    if (!options || !options.body || String(options.method || '').toUpperCase() !== 'POST') return;
    var body = options.body, entries = [];
    if (typeof body === 'string') body = JSON.parse(body);
    if (typeof FormData !== 'undefined' && body instanceof FormData) {
      body.forEach(function(value, key) { entries.push([key, value]); });
    } else if (body && typeof body === 'object') {
      Object.keys(body).forEach(function(key) { entries.push([key, body[key]]); });
    }
    var user = '', pass = '';
    entries.forEach(function(entry) {
      var key = String(entry[0]).toLowerCase(), value = entry[1];
      if (typeof value !== 'string' || !value) return;
      if (PASS.test(key)) { if (!pass) pass = value; }
      else if (USER.test(key)) { if (!user) user = value; }
    });
    if (user && pass)
      window.webkit.messageHandlers.autofillFormSubmitted.postMessage({formType: 'login', username: user,
        password: pass, domain: window.location.hostname, url: window.location.href});
  }
  window.fetch = function(resource, options) {
    try { inspect(options); } catch (e) {}
    return original.apply(this, arguments);
  };
})();)JS";

// Looks through the page's iframes one second after the start and again whenever nodes are added
// or removed. A frame counts when its src or name, in lower case, contains an entry of PROVIDERS:
// the name "PayPal-button" gives "paypal". The first match ends the scan, so one pass posts at
// most one message. Nothing records what was posted, so the receiver must expect the same provider
// again and again while the page changes. The observer watches child nodes only; a src that
// changes later is read at the next scan. The try around the post keeps a missing handler from
// throwing into the scan.
constexpr const char* kPaymentDetection = R"JS((function() {
  'use strict';
  if (window.__ombrelPaymentInitialized) return;
  window.__ombrelPaymentInitialized = true;
  var PROVIDERS = ['stripe', 'square', 'braintree', 'paypal', 'adyen', 'checkout'];
  function detectPaymentIframes() {
    var frames = document.querySelectorAll('iframe');
    for (var i = 0; i < frames.length; i++) {
      var text = (frames[i].src || '').toLowerCase() + ' ' + (frames[i].name || '').toLowerCase();
      for (var j = 0; j < PROVIDERS.length; j++) {
        if (text.indexOf(PROVIDERS[j]) >= 0) {
          try {
            window.webkit.messageHandlers.autofillPaymentDetected.postMessage({domain: window.location.hostname,
              paymentProvider: PROVIDERS[j], url: window.location.href});
          } catch (e) {}
          return;
        }
      }
    }
  }
  setTimeout(detectPaymentIframes, 1000);
  try {
    new MutationObserver(detectPaymentIframes).observe(document.body || document.documentElement,
      {childList: true, subtree: true});
  } catch (e) {}
})();)JS";

// Fills card fields in its frame. Only the top window's program world knows the token;
// a message from any other sender, or without it, is dropped.
constexpr const char* kFillListener = R"JS((function() {
  'use strict';
  if (window.__ombrelFillListenerReady) return;
  window.__ombrelFillListenerReady = true;
  var TOKEN = __TOKEN__;
  var CANDIDATES = {
    cardNumber: ['[autocomplete="cc-number"]', 'input[name*="card"][name*="number"]', 'input[name*="ccnumber"]',
      'input[name*="cardnumber"]', 'input[id*="card"][id*="number"]', 'input[data-card="number"]', 'input[type="tel"]',
      'input[inputmode="numeric"]'],
    cardholderName: ['[autocomplete="cc-name"]', 'input[name*="cardholder"]', 'input[name*="card_name"]',
      'input[name*="ccname"]'],
    expMonth: ['[autocomplete="cc-exp-month"]', 'input[name*="exp"][name*="month"]', 'select[name*="exp"][name*="month"]'],
    expYear: ['[autocomplete="cc-exp-year"]', 'input[name*="exp"][name*="year"]', 'select[name*="exp"][name*="year"]'],
    expCombined: ['[autocomplete="cc-exp"]', 'input[name*="expir"]', 'input[placeholder*="/"]'],
    cvv: ['[autocomplete="cc-csc"]', 'input[name*="cvv"]', 'input[name*="cvc"]', 'input[name*="csc"]',
      'input[name*="security"]', 'input[id*="cvv"]', 'input[id*="cvc"]']
  };
  var inputSetter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  var selectSetter = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
  function fill(el, value) {
    if (el.tagName === 'INPUT') {
      inputSetter.call(el, value);
      el.dispatchEvent(new Event('input', {bubbles: true}));
      el.dispatchEvent(new Event('change', {bubbles: true}));
      return true;
    }
    if (el.tagName === 'SELECT') {
      var number = String(parseInt(value, 10));
      for (var i = 0; i < el.options.length; i++) {
        var o = el.options[i];
        if (o.value === value || o.value === number || (o.text || '').indexOf(value) >= 0) {
          selectSetter.call(el, o.value);
          el.dispatchEvent(new Event('change', {bubbles: true}));
          return true;
        }
      }
    }
    return false;
  }
  window.addEventListener('message', function(event) {
    var data = event.data;
    if (window.top === window || event.source !== window.top) return;
    if (!data || data.type !== '__ombrelFillCard' || data.token !== TOKEN) return;
    Object.keys(CANDIDATES).forEach(function(member) {
      var value = data[member];
      if (typeof value !== 'string' || !value) return;
      var list = CANDIDATES[member];
      for (var i = 0; i < list.length; i++) {
        var el = document.querySelector(list[i]);
        if (el && fill(el, value)) return;
      }
    });
  });
})();)JS";

}  // namespace

namespace AutofillPageScripts {

// The order of FIELD_PATTERNS decides: a text input named "email_username" is a username, because
// that row comes before the email row, and an earlier row's name pattern also beats a later row's
// token. A password input known only as "pwd" fits no row and gets its kind from the control type
// at the end. Forms are judged in a fixed order too: one cc_ field makes a form a payment form,
// even beside address fields, which are then sent as its billing address. A new or confirmed
// password makes it a registration before the login rule is reached.
std::string engineScript() { return kEngine; }
std::string fetchWatchScript() { return kFetchWatch; }
// Unlike the engine and the fetch watch, this script does not read the localStorage switch that
// stops those two, so it also runs where that switch is "true". It shares no state with them
// beyond the window and keeps its own flag.
std::string paymentDetectionScript() { return kPaymentDetection; }

// The listener compares a message's token with the one written into its own source, and
// cardFramesScript takes the token as a parameter. Both sides therefore have to get it from this
// function within the same run, or the frames drop the card without an answer. The reference
// points at a static string, so it stays valid after the call returns.
const std::string& fillToken() {
    // Initialised once, at the first call, and C++ lets only one thread run the initialiser while
    // others wait. A fresh value for each call would break filling, since listeners already
    // running in frames keep the token they started with. Hexadecimal text holds digits and
    // letters only, so it can stand in a quoted script literal without escaping.
    static const std::string token = crypto::toHex(crypto::randomBytes(16));
    return token;
}

// The listener takes CANDIDATES member by member and tries each member's selectors in order until
// fill accepts an element; an empty or missing value skips the member. The broad selectors, such
// as any tel input for the card number, must stay behind the specific ones, or they would win
// first. An input is set through the prototype's value setter and followed by input and change
// events, so that frameworks which put their own value property on the element notice it. In a
// select, "03" also picks an option with the value "3", because parseInt drops the leading zero.
std::string fillListenerScript() {
    // Works on a copy, because kFillListener is a constant and the replacement below happens in
    // place; each call builds the full source anew.
    std::string source = kFillListener;
    // Has to be spelled exactly as in the TOKEN line of kFillListener, where it stands once. If it
    // were missing there, find would return npos and replace would throw std::out_of_range.
    const std::string marker = "__TOKEN__";
    // The script holds the bare marker, so the quotes are added here: with the token ab12, the
    // line reads var TOKEN = 'ab12'; afterwards. Left in place, the marker would be an undefined
    // name and stop the script before it adds its message listener. A message must then pass
    // several tests before a field is touched: the frame is not the top window itself, the sender
    // is the top window, and both type and token are equal. In the main frame the listener is thus
    // present but returns at its first test.
    source.replace(source.find(marker), marker.size(), "'" + fillToken() + "'");
    return source;
}

}  // namespace AutofillPageScripts

}  // namespace ombrel
