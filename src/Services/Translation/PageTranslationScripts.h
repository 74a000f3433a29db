#pragma once

#include <map>
#include <string>

/// The scripts the translation runs in the page's main frame, all in one isolated
/// script world (`kWorld`), so the page's own scripts can neither see nor change the
/// index of text nodes they keep. They share the page's document, not its globals.
namespace ombrel::translation::page_scripts {

inline constexpr const char* kWorld = "ombrel-translation";

/// Returns {source, lang} from the html lang attribute, a content-language meta, or
/// JSON-LD's inLanguage (lower-cased, cut at the first hyphen); else {source: "text",
/// text: the first 2000 characters of the body's text}.
const std::string& languageProbe();

/// Marks every distinct text (text nodes, and title, placeholder and alt attributes)
/// with a class "tr_<n>" and returns the JSON text of {viewportHeight, nodes: [{cls,
/// text, attr, top}]}, at most `kMaxStrings` strings. Each marked text node and
/// attribute is remembered in the world's own index under its class, so a translation
/// is written to exactly the nodes that held that text.
const std::string& extractor();
inline constexpr int kMaxStrings = 2000;

/// The script that writes texts (translated or original) by class: every text node and
/// attribute the extractor indexed under the class gets the text. Returns {applied,
/// notFound, total}.
std::string writer(const std::map<std::string, std::string>& textsByClass);

}  // namespace ombrel::translation::page_scripts
