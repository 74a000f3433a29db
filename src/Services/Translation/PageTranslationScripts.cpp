/*
 * Three page scripts meant to run in turn: the probe finds the page's language, the extractor
 * collects its texts, the writer puts texts back. The extractor leaves its index on
 * `window.__ombrelTranslationIndex`, and the writer looks targets up there, so both must run in
 * the same script world and document. The class names in the extractor's answer are the keys the
 * writer's map must use, for translated and original texts alike. A later extraction replaces the
 * index and numbers from `tr_0` again, so a map from an earlier run no longer fits.
 */
#include "Services/Translation/PageTranslationScripts.h"

#include <nlohmann/json.hpp>

namespace ombrel::translation::page_scripts {

const std::string& languageProbe() {
    // The sources are tried from the most explicit to the least, and the first usable one ends the
    // search. `cut` turns "de-AT" into "de", and gives an empty string for a non-string or a value
    // under two characters, which sends the search on. Each JSON-LD block is parsed in its own
    // try, so a malformed one doesn't hide the next; within `@graph` just the first entry is
    // asked.
    static const std::string script = R"JS((function() {
    function cut(value) {
        if (typeof value !== 'string') return '';
        value = value.trim();
        if (value.length < 2) return '';
        return value.split('-')[0].toLowerCase();
    }
    var html = cut(document.documentElement ? document.documentElement.getAttribute('lang') : '');
    if (html) return {source: 'html', lang: html};
    var meta = document.querySelector('meta[http-equiv="content-language" i]') ||
               document.querySelector('meta[name="language" i]');
    var metaLang = cut(meta ? meta.getAttribute('content') : '');
    if (metaLang) return {source: 'meta', lang: metaLang};
    var scripts = document.querySelectorAll('script[type="application/ld+json"]');
    for (var i = 0; i < scripts.length; i++) {
        try {
            var data = JSON.parse(scripts[i].textContent);
            var lang = data && data.inLanguage;
            if (!lang && data && Array.isArray(data['@graph']) && data['@graph'].length)
                lang = data['@graph'][0] && data['@graph'][0].inLanguage;
            lang = cut(lang);
            if (lang) return {source: 'jsonld', lang: lang};
        } catch (e) {}
    }
    var text = document.body ? (document.body.innerText || '') : '';
    return {source: 'text', text: text.substring(0, 2000)};
})())JS";
    return script;
}

const std::string& extractor() {
    // Attributes are gathered first, then text nodes, through one map from whitespace-normalised
    // text to class. If "Home" is first seen as a title and then in two text nodes, `nodes` gets
    // one entry and `index.targets.tr_0` gets three targets. The entry's `attr` and `top` come
    // from the first sighting, while each attribute target keeps its own attribute name. `MAX`
    // repeats `kMaxStrings` by hand, so the two must change together. Texts under two characters
    // or without a letter, such as "42", are passed over.
    static const std::string script = R"JS((function() {
    const MAX = 2000;
    const SKIP = {SCRIPT: 1, STYLE: 1, NOSCRIPT: 1, IFRAME: 1, SVG: 1, PATH: 1, META: 1, LINK: 1};
    const letter = /\p{L}/u;
    const index = {targets: {}};
    window.__ombrelTranslationIndex = index;
    const classes = new Map();
    const nodes = [];
    let counter = 0;
    function normalise(text) { return (text || '').trim().replace(/\s+/g, ' '); }
    function qualifies(text) { return text.length >= 2 && letter.test(text); }
    function visible(el) {
        try { return getComputedStyle(el).display !== 'none'; } catch (e) { return true; }
    }
    function skipped(el) { return !el || SKIP[el.tagName.toUpperCase()] === 1; }
    function top(el) {
        try { return Math.round(el.getBoundingClientRect().top); } catch (e) { return null; }
    }
    function classFor(text, el, attr) {
        let cls = classes.get(text);
        let made = false;
        if (!cls) {
            cls = 'tr_' + counter++;
            classes.set(text, cls);
            nodes.push({cls: cls, text: text, attr: attr, top: top(el)});
            index.targets[cls] = [];
            made = true;
        }
        el.classList.add(cls);
        if (attr) el.setAttribute('data-tr-attr', attr);
        return {cls: cls, made: made};
    }
    const body = document.body;
    if (body) {
        const elements = body.querySelectorAll('*');
        for (let i = 0; i < elements.length && classes.size < MAX; i++) {
            const el = elements[i];
            if (skipped(el) || !visible(el)) continue;
            for (const attr of ['title', 'placeholder', 'alt']) {
                const value = el.getAttribute(attr);
                if (value === null) continue;
                const text = normalise(value);
                if (!qualifies(text) || classes.size >= MAX && !classes.has(text)) continue;
                const tagged = classFor(text, el, attr);
                index.targets[tagged.cls].push({element: el, attr: attr});
            }
        }
        const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT, {
            acceptNode: function(node) {
                const parent = node.parentElement;
                if (!parent || skipped(parent) || !visible(parent)) return NodeFilter.FILTER_REJECT;
                return NodeFilter.FILTER_ACCEPT;
            }
        });
        const positions = new Map();
        let node;
        while ((node = walker.nextNode())) {
            if (classes.size >= MAX) break;
            const raw = node.nodeValue || '';
            if (!raw.trim()) continue;
            const parent = node.parentElement;
            const position = positions.get(parent) || 0;
            positions.set(parent, position + 1);
            const text = normalise(raw);
            if (!qualifies(text)) continue;
            const tagged = classFor(text, parent, '');
            if (tagged.made) parent.setAttribute('data-' + tagged.cls, String(position));
            index.targets[tagged.cls].push({text: node});
        }
    }
    console.log('[Ombrel] Extracted ' + nodes.length + ' unique texts');
    return JSON.stringify({viewportHeight: window.innerHeight, nodes: nodes});
})())JS";
    return script;
}

// The texts become an object literal at the head of the script, so the call needs no arguments in
// the page.
std::string writer(const std::map<std::string, std::string>& textsByClass) {
    // Starting from `object()` makes an empty map print as `{}`; a default json value would print
    // as `null`.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [cls, text] : textsByClass) object[cls] = text;
    // With `replace`, invalid UTF-8 becomes the replacement character; the default handler would
    // throw.
    std::string json = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string script = "    (function() {\n        const translations = " + json + ";\n";
    // Without an index, each class counts as not found. Nodes that have left the document are
    // skipped, and a class with no live target adds one to `notFound`. `applied` counts text
    // nodes, not classes or attributes: one class with two live text nodes and a title gives
    // applied 2, notFound 0, total 1.
    script += R"JS(        const index = window.__ombrelTranslationIndex;
        const targets = index ? index.targets : {};
        let applied = 0, notFound = 0, total = 0;
        for (const cls in translations) {
            total++;
            const list = Object.prototype.hasOwnProperty.call(targets, cls) ? targets[cls] : null;
            let found = false;
            if (list) {
                for (const target of list) {
                    if (target.text) {
                        if (!target.text.isConnected) continue;
                        target.text.nodeValue = translations[cls];
                        applied++;
                        found = true;
                    } else if (target.element && target.element.isConnected) {
                        target.element.setAttribute(target.attr, translations[cls]);
                        found = true;
                    }
                }
            }
            if (!found) notFound++;
        }
        return {applied: applied, notFound: notFound, total: total};
    })())JS";
    return script;
}

}  // namespace ombrel::translation::page_scripts
