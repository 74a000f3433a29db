#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace ombrel {

/// The scripts the page tools run in the page on screen. Each runs in the program's own
/// script world of the main frame: the element registry the snapshot leaves there
/// (`window.__ombrelAgentRefs`, {version, els}) is out of the page's reach, so a page
/// cannot swap what a ref points at, nor stand in for the functions the scripts call.
/// Each is one expression whose value is a JSON text.
namespace PageToolScripts {

/// The snapshot: numbers the page's visible interactive elements (at most 150, those
/// in the viewport first), keeps them in the registry under the next version, and
/// answers {version, title, url, headings, els, truncated, scrollY, pageHeight,
/// viewportHeight}. Password values are never read; the values of payment-card and
/// one-time-code fields and of elements marked `data-sensitive` are not either.
std::string snapshot();

/// The action scripts, with their arguments ("ref", "expectedVersion", ...) written in
/// as a JSON object. Each answers {"ok": true}, {"stale": true} (no registry, or one of
/// another version), {"notFound": true} (no element at that ref) or {"error": text}.
std::string click(const nlohmann::json& args);
std::string type(const nlohmann::json& args);
std::string select(const nlohmann::json& args);
std::string scroll(const nlohmann::json& args);

}  // namespace PageToolScripts

}  // namespace ombrel
