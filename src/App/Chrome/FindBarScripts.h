#pragma once

// The find bar's page scripts. They run in an isolated script world of their own, so
// the page's scripts can neither see nor redefine them, and they take the search text
// as a JSON literal: nothing the user types is ever spliced into script source.
//
// The library below keeps, in the world's global object, every text node it split
// into highlights together with the nodes that replaced it; clearing puts each
// original node back in place, so the page's DOM (node identity included) reads
// exactly as before. Highlights the page itself disturbed are unwrapped by class as a
// fallback.

namespace ombrel::chrome::find_bar_scripts {

/// The isolated world the find bar's scripts run in.
inline constexpr const char* kWorldName = "OmbrelFindBar";

/// Class and attribute of the highlight elements.
inline constexpr const char* kHighlightClass = "__ombrel_find_highlight";

/// Defines `__ombrelFind` once per page in the world; prefixed to every call.
inline constexpr const char* kLibrary = R"JS(
(function () {
  if (window.__ombrelFind) return;
  const CLASS = '__ombrel_find_highlight';
  const CURRENT = '#FF9632', OTHER = '#FFFF00';
  // Text that is not page content or whose children make up a form value.
  const SKIPPED = new Set(['SCRIPT', 'STYLE', 'NOSCRIPT', 'TEXTAREA', 'OPTION', 'SELECT', 'TEMPLATE']);
  let wrapped = [];  // {original, parts}

  function escapeRegExp(text) { return text.replace(/[.*+?^${}()|[\]\\\/]/g, '\\$&'); }

  function clear() {
    for (const record of wrapped) {
      const first = record.parts.find(p => p.parentNode);
      if (!first) continue;
      const parent = first.parentNode;
      parent.insertBefore(record.original, first);
      for (const part of record.parts) if (part.parentNode === parent) parent.removeChild(part);
    }
    wrapped = [];
    // Highlights the page moved or copied: unwrap them to plain text.
    for (const el of Array.from(document.querySelectorAll('.' + CLASS))) {
      const parent = el.parentNode;
      if (!parent) continue;
      parent.replaceChild(document.createTextNode(el.textContent), el);
      parent.normalize();
    }
  }

  function highlights() { return Array.from(document.querySelectorAll('.' + CLASS)); }

  function scrollTo(el) {
    if (el) el.scrollIntoView({behavior: 'smooth', block: 'center'});
  }

  function search(text) {
    clear();
    if (!text || !document.body) return JSON.stringify({count: 0, current: 0});
    const pattern = new RegExp(escapeRegExp(text), 'giu');
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT, {
      acceptNode(node) {
        for (let el = node.parentElement; el; el = el.parentElement)
          if (SKIPPED.has(el.tagName.toUpperCase())) return NodeFilter.FILTER_REJECT;
        return NodeFilter.FILTER_ACCEPT;
      }
    });
    const found = [];  // {node, starts: [{start, end}]}
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const data = node.data;
      const hits = [];
      pattern.lastIndex = 0;
      let m;
      while ((m = pattern.exec(data)) !== null) {
        hits.push({start: m.index, end: m.index + m[0].length});
        // Overlapping occurrences count too: look again one character later.
        pattern.lastIndex = m.index + (data.codePointAt(m.index) > 0xFFFF ? 2 : 1);
      }
      if (hits.length) found.push({node, hits});
    }
    let index = 0;
    for (const {node, hits} of found) {
      const data = node.data;
      const fragment = document.createDocumentFragment();
      const parts = [];
      let cursor = 0;
      hits.forEach((hit, i) => {
        if (hit.start > cursor) {
          const t = document.createTextNode(data.slice(cursor, hit.start));
          fragment.appendChild(t); parts.push(t);
        }
        // An occurrence overlapped by the next one yields the shared characters to it,
        // so every occurrence keeps one highlight and the text reads the same.
        const stop = i + 1 < hits.length ? Math.min(hit.end, hits[i + 1].start) : hit.end;
        const from = Math.max(hit.start, cursor);
        const span = document.createElement('span');
        span.className = CLASS;
        span.style.backgroundColor = index === 0 ? CURRENT : OTHER;
        span.style.color = '#000000';
        span.setAttribute('data-match-index', String(index));
        span.appendChild(document.createTextNode(data.slice(from, Math.max(stop, from))));
        fragment.appendChild(span); parts.push(span);
        cursor = Math.max(cursor, stop);
        index++;
      });
      if (cursor < data.length) {
        const t = document.createTextNode(data.slice(cursor));
        fragment.appendChild(t); parts.push(t);
      }
      node.parentNode.replaceChild(fragment, node);
      wrapped.push({original: node, parts});
    }
    scrollTo(highlights()[0]);
    return JSON.stringify({count: index, current: index > 0 ? 1 : 0});
  }

  function select(k) {
    const all = highlights();
    all.forEach((el, i) => { el.style.backgroundColor = i === k ? CURRENT : OTHER; });
    scrollTo(all[k]);
    return true;
  }

  window.__ombrelFind = {search, select, clear};
})();
)JS";

}  // namespace ombrel::chrome::find_bar_scripts
