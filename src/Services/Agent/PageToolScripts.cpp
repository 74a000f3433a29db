/*
 * Builds the JavaScript source that the page tools run, one function per tool, and keeps no state
 * on the C++ side. The snapshot script collects elements and leaves them in a registry on
 * `window`; the action scripts look a ref up there, and only when the registry's version equals
 * `args.expectedVersion`. So a snapshot has to come before any action on a ref, and the next
 * snapshot makes the earlier version stale. The action scripts share one wrapper, which supplies
 * the `answer` and `registered` helpers and writes the arguments in.
 */
#include "Services/Agent/PageToolScripts.h"

#include <nlohmann/json.hpp>

namespace ombrel::PageToolScripts {

namespace {

/// The steps every action opens with: the registry of the snapshot the agent saw, and
/// the element at a ref of it, scrolled into view.
constexpr const char* kActionPrelude = R"JS(
  const answer = (o) => JSON.stringify(o);
  const registered = (ref) => {
    const registry = window.__ombrelAgentRefs;
    if (!registry || registry.version !== args.expectedVersion) return { failure: { stale: true } };
    const el = Number.isInteger(ref) && ref >= 0 ? registry.els[ref] : undefined;
    if (!el) return { failure: { notFound: true } };
    return { el: el };
  };
)JS";

/// The opening of an action on the element at `args.ref`: it answers for a stale or
/// unknown ref, and otherwise scrolls the element (`el`) into view.
constexpr const char* kElementPrelude = R"JS(
  const found = registered(args.ref);
  if (found.failure) return answer(found.failure);
  const el = found.el;
  el.scrollIntoView({ block: 'center', inline: 'center' });)JS";

// Wraps `body` in a function called at once with the arguments, so a `return` in a body ends the
// whole script with its answer. Each path of a body must return `answer(...)`, or the expression's
// value is undefined instead of JSON text. The `replace` handler turns invalid UTF-8 in an
// argument into U+FFFD, where the library's default would throw. A key missing from `args` reads
// as undefined in the script.
std::string action(const nlohmann::json& args, const char* body) {
    // The arguments as an ASCII-only literal: nothing in them can end the expression.
    return std::string("(function (args) {\n  'use strict';") + kActionPrelude + body + "\n})(" +
           args.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ")";
}

/// An action on the element at `args.ref`.
std::string elementAction(const nlohmann::json& args, const char* body) {
    // The joined string is a temporary that lives until the end of this statement, long enough for
    // `action` to copy it. The element prelude comes first because bodies use its `el`; a body
    // must not declare `el` or `found` again at its top level, which would be a syntax error.
    return action(args, (std::string(kElementPrelude) + body).c_str());
}

}  // namespace

// Gathers the matching visible elements in document order, moves those in the viewport to the
// front, and cuts the list at `CAP`. The registry and the answer are both made from that one
// ordered list, so a ref is the same index in each; sorting or filtering only one of them would
// make refs point at other elements. With 200 visible matches, refs run from 0 to 149 and
// `truncated` is 50.
std::string snapshot() {
    // `clip` counts code points, not UTF-16 units: for 80 it takes 162 units first, enough for 80
    // surrogate pairs, so a pair split by that cut lies past the 80 kept. Lone surrogates become
    // U+FFFD. A name is the first candidate that is not blank once whitespace is squeezed, from
    // `aria-label` down to the field's value, which is left out when withheld. Where
    // `checkVisibility` is absent or throws, client rectangles decide. A document without a
    // registry starts at version 1.
    return R"JS((function () {
  'use strict';
  const CAP = 150;
  const clip = (text, most) => {
    const s = String(text == null ? '' : text).slice(0, most * 2 + 2);
    return Array.from(s).slice(0, most)
      .map((c) => (c.length === 1 && c >= '\uD800' && c <= '\uDFFF') ? '\uFFFD' : c).join('');
  };
  const squeeze = (text) => String(text == null ? '' : text).slice(0, 4000).replace(/\s+/g, ' ').trim();
  const previous = window.__ombrelAgentRefs;
  const version = previous && previous.version ? previous.version + 1 : 1;
  const selectors = ['a[href]', 'button', 'input', 'select', 'textarea', '[role=button]', '[role=link]',
    '[role=checkbox]', '[role=radio]', '[role=combobox]', '[role=menuitem]', '[role=tab]', '[role=textbox]',
    '[onclick]', '[contenteditable]'];
  const visible = (el) => {
    let shown;
    if (typeof el.checkVisibility === 'function') {
      try { shown = el.checkVisibility(); } catch (e) { shown = undefined; }
    }
    if (shown === undefined) shown = el.getClientRects().length > 0;
    if (!shown) return false;
    const r = el.getBoundingClientRect();
    return !(r.width === 0 && r.height === 0);
  };
  const collected = [];
  for (const el of document.querySelectorAll(selectors.join(','))) if (visible(el)) collected.push(el);
  const facts = collected.map((el) => {
    const tag = el.tagName.toLowerCase();
    const rawType = el.getAttribute('type');
    const type = rawType ? rawType.toLowerCase() : null;
    const isPassword = tag === 'input' && type === 'password';
    const autocomplete = (el.getAttribute('autocomplete') || '').toLowerCase();
    const sensitive = el.getAttribute('data-sensitive') === 'true' ||
      autocomplete.split(/\s+/).some((t) => t.startsWith('cc-') || t === 'one-time-code');
    const withheld = isPassword || sensitive;
    const isField = tag === 'input' || tag === 'select' || tag === 'textarea';
    const label = el.labels && el.labels.length ? el.labels[0].textContent : '';
    const candidates = [el.getAttribute('aria-label'), label, el.getAttribute('alt'), el.getAttribute('title'),
      el.getAttribute('placeholder'), el.innerText, (isField && !withheld) ? el.value : ''];
    let name = '';
    for (const c of candidates) { const s = squeeze(c); if (s) { name = s; break; } }
    const r = el.getBoundingClientRect();
    return {
      el: el,
      tag: tag,
      type: type,
      role: el.getAttribute('role'),
      name: clip(name, 80),
      value: (isField && !withheld) ? clip(el.value == null ? '' : el.value, 60) : null,
      isPassword: isPassword,
      disabled: !!el.disabled,
      checked: (type === 'checkbox' || type === 'radio') ? !!el.checked : null,
      inViewport: r.bottom > 0 && r.top < window.innerHeight,
      insideForm: !!el.closest('form'),
      sensitive: sensitive,
      autocomplete: clip(autocomplete, 60),
      hint: clip(((el.getAttribute('name') || '') + ' ' + (el.id || '') + ' ' + (el.getAttribute('inputmode') || '')).toLowerCase(), 120),
    };
  });
  const ordered = facts.filter((f) => f.inViewport).concat(facts.filter((f) => !f.inViewport)).slice(0, CAP);
  window.__ombrelAgentRefs = { version: version, els: ordered.map((f) => f.el) };
  const els = ordered.map((f, ref) => {
    const out = Object.assign({ ref: ref }, f);
    delete out.el;
    return out;
  });
  const headings = [];
  for (const h of Array.from(document.querySelectorAll('h1,h2,h3')).slice(0, 30)) {
    const text = clip(squeeze(h.innerText), 70);
    if (text) headings.push(text);
  }
  const root = document.documentElement;
  return JSON.stringify({
    version: version,
    title: clip(document.title || '', 300),
    url: clip(String(location.href), 2000),
    headings: headings,
    els: els,
    truncated: Math.max(collected.length - CAP, 0),
    scrollY: Math.round(window.scrollY),
    pageHeight: Math.round(root ? root.scrollHeight : 0),
    viewportHeight: Math.round(window.innerHeight),
  });
})())JS";
}

// The rectangle is measured after the prelude has scrolled, so the event coordinates are those of
// the element's centre on screen: left 100 and width 40 give x = 120. The answer says that the
// steps ran, not that the page reacted to them.
std::string click(const nlohmann::json& args) {
    return elementAction(args, R"JS(
  const r = el.getBoundingClientRect();
  const x = r.left + r.width / 2, y = r.top + r.height / 2;
  for (const kind of ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click']) {
    try {
      el.dispatchEvent(new MouseEvent(kind, { bubbles: true, cancelable: true, view: window, clientX: x, clientY: y }));
    } catch (e) {}
  }
  try { el.click(); } catch (e) {}
  return answer({ ok: true });)JS");
}

// The password check reads the element's type at the time of typing, not what the snapshot
// recorded. The text is set through the prototype's own setter, so a `value` property placed on
// the element itself does not intercept it. The `input` and `change` events follow the new value,
// and Enter comes after them, so listeners find the text in place. The form is then submitted
// explicitly; `requestSubmit` runs validation and the submit event, while the `submit()` fallback
// skips both.
std::string type(const nlohmann::json& args) {
    return elementAction(args, R"JS(
  if (String(el.type || '').toLowerCase() === 'password') return answer({ error: 'password field refused' });
  el.focus();
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  const descriptor = Object.getOwnPropertyDescriptor(proto, 'value');
  if (descriptor && descriptor.set) descriptor.set.call(el, args.text); else el.value = args.text;
  el.dispatchEvent(new Event('input', { bubbles: true }));
  el.dispatchEvent(new Event('change', { bubbles: true }));
  if (args.submit) {
    for (const kind of ['keydown', 'keypress', 'keyup'])
      el.dispatchEvent(new KeyboardEvent(kind, { bubbles: true, key: 'Enter', code: 'Enter', keyCode: 13 }));
    const form = el.form || el.closest('form');
    if (form) {
      try { form.requestSubmit(); } catch (e) { try { form.submit(); } catch (e2) {} }
    }
  }
  return answer({ ok: true });)JS");
}

// Takes the first option whose value equals the argument or whose trimmed label does, so an
// earlier label match wins over a later value match. The argument itself is not trimmed: " Red"
// does not find "Red". Without a match the element keeps its value and no event is sent.
std::string select(const nlohmann::json& args) {
    return elementAction(args, R"JS(
  if (el.tagName.toLowerCase() !== 'select') return answer({ error: 'not a <select>' });
  const option = Array.from(el.options).find((o) => o.value === args.value || (o.textContent || '').trim() === args.value);
  if (!option) return answer({ error: 'no option matching "' + args.value + '"' });
  el.value = option.value;
  el.dispatchEvent(new Event('change', { bubbles: true }));
  return answer({ ok: true });)JS");
}

// Uses `action` rather than `elementAction`, since only a "ref:" mode needs an element; the other
// modes work with no registry and check no version. "ref:12" scrolls to element 12, "1200" to that
// pixel offset, and "top" ends at 0 because it does not parse as a number.
std::string scroll(const nlohmann::json& args) {
    return action(args, R"JS(
  const mode = String(args.mode);
  if (mode === 'bottom') {
    window.scrollTo(0, document.documentElement.scrollHeight);
  } else if (mode.startsWith('ref:')) {
    const found = registered(parseInt(mode.slice(4), 10));
    if (found.failure) return answer(found.failure);
    found.el.scrollIntoView({ block: 'center' });
  } else {
    const y = parseInt(mode, 10);
    window.scrollTo(0, Number.isNaN(y) ? 0 : y);
  }
  return answer({ ok: true });)JS");
}

}  // namespace ombrel::PageToolScripts
