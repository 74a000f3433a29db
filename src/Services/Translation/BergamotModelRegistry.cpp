/*
 * Turns a JSON list of translation model files into typed records and answers from them which
 * files a language pair needs and whether a translation runs directly or through English. The
 * constructor filters the rows once; the queries afterwards only read the result. Choosing files
 * rests on the version comparison, and planning rests on choosing files, so a pair with an
 * incomplete model set counts as having no model.
 */
#include "Services/Translation/BergamotModelRegistry.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <set>

namespace ombrel::translation {

namespace {

// Three vocabulary types fold into one kind, so a set with one shared vocabulary and a set with
// separate source and target ones are complete by the same test.
std::optional<FileKind> kindOf(const std::string& fileType) {
    if (fileType == "model") return FileKind::model;
    if (fileType == "lex") return FileKind::lex;
    if (fileType == "vocab" || fileType == "srcvocab" || fileType == "trgvocab") return FileKind::vocab;
    return std::nullopt;
}

std::optional<nlohmann::json> parseObject(std::string_view data) {
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // tested next.
    auto parsed = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

// Splits at the dots and skips empty pieces, so "1..2" gives 1 and 2. A piece that is no number,
// or too large for the type, becomes -1: "1.0a2" gives 1 and -1, which places it before "1.0".
std::vector<long long> versionComponents(std::string_view version) {
    std::vector<long long> parts;
    std::size_t start = 0;
    while (start <= version.size()) {
        const auto dot = version.find('.', start);
        const auto piece = version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!piece.empty()) {
            std::string_view digits = piece;
            // std::from_chars accepts no leading plus sign, so it is taken off first.
            if (digits.front() == '+') digits.remove_prefix(1);
            long long value = -1;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            // Parsing must reach the end of the piece; "0a2" stops after the 0 and would otherwise
            // pass for 0.
            if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) value = -1;
            parts.push_back(value);
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

}  // namespace

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // The cast keeps bytes of non-ASCII UTF-8 text, negative where char is signed, from being
        // taken for control characters.
        return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
}

bool BergamotModelRegistry::isRecordsDocument(std::string_view recordsData) {
    const auto document = parseObject(recordsData);
    return document && document->contains("data") && (*document)["data"].is_array();
}

BergamotModelRegistry::BergamotModelRegistry(std::string_view recordsData) {
    const auto document = parseObject(recordsData);
    if (!document || !document->contains("data")) return;
    const auto& rows = (*document)["data"];
    // One row that is no object empties the whole registry, while an object with bad fields costs
    // only that row.
    if (!rows.is_array() || !std::all_of(rows.begin(), rows.end(), [](const auto& row) { return row.is_object(); }))
        return;
    for (const auto& row : rows) {
        auto text = [&row](const char* key) -> std::optional<std::string> {
            const auto it = row.find(key);
            if (it == row.end() || !it->is_string()) return std::nullopt;
            return it->template get<std::string>();
        };
        const auto name = text("name"), fileType = text("fileType"), from = text("fromLang"), to = text("toLang"),
                   version = text("version");
        const auto attachment = row.find("attachment");
        if (!name || !fileType || !from || !to || !version || attachment == row.end() || !attachment->is_object())
            continue;
        const auto location = attachment->find("location");
        const auto hash = attachment->find("hash");
        const auto size = attachment->find("size");
        // The size must be a JSON integer; 12.0 drops the row.
        if (location == attachment->end() || !location->is_string() || hash == attachment->end() ||
            !hash->is_string() || size == attachment->end() || !size->is_number_integer())
            continue;
        const auto kind = kindOf(*fileType);
        if (!kind) continue;
        // The language codes are held to the same rule as the name because, joined, they name the
        // pair's folder.
        if (!isPlainFileName(*name) || !isPlainFileName(*from) || !isPlainFileName(*to)) continue;
        records_.push_back({{*from, *to},
                            *version,
                            {*name, location->get<std::string>(), hash->get<std::string>(), size->get<std::int64_t>(),
                             *kind}});
    }
}

int BergamotModelRegistry::compareVersions(std::string_view a, std::string_view b) {
    auto left = versionComponents(a), right = versionComponents(b);
    // The shorter version is filled up with zeros, so "1" equals "1.0" and is older than "1.0.1".
    const auto length = std::max(left.size(), right.size());
    left.resize(length, 0);
    right.resize(length, 0);
    for (std::size_t i = 0; i < length; ++i)
        if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    return 0;
}

std::optional<std::vector<ModelFile>> BergamotModelRegistry::files(const std::string& from, const std::string& to) const {
    std::vector<std::string> versions;
    for (const auto& record : records_)
        if (record.pair.from == from && record.pair.to == to &&
            std::find(versions.begin(), versions.end(), record.version) == versions.end())
            versions.push_back(record.version);
    if (versions.empty()) return std::nullopt;
    // Versions that compare equal but are spelled differently, such as "1" and "1.0", keep their
    // document order and are tried separately; their files are never mixed.
    std::stable_sort(versions.begin(), versions.end(),
                     [](const auto& a, const auto& b) { return compareVersions(a, b) > 0; });
    for (const auto& version : versions) {
        std::vector<ModelFile> chosen;
        std::set<FileKind> kinds;
        for (const auto& record : records_)
            if (record.pair.from == from && record.pair.to == to && record.version == version) {
                chosen.push_back(record.file);
                kinds.insert(record.file.kind);
            }
        // Three is the number of FileKind values. The set counts two vocabulary files once, while
        // both stay in the returned list.
        if (kinds.size() == 3) return chosen;
    }
    return std::nullopt;
}

// A direct model wins over the way through English. Equal languages give the default plan, which
// is unsupported and has no pairs.
TranslationPlan BergamotModelRegistry::plan(const std::string& from, const std::string& to) const {
    if (from == to) return {};
    if (files(from, to)) return {TranslationPlan::Kind::direct, {{from, to}}};
    // With English at either end a pivot would need an English to English step, so only the direct
    // model can serve.
    if (from != "en" && to != "en" && files(from, "en") && files("en", to))
        return {TranslationPlan::Kind::pivot, {{from, "en"}, {"en", to}}};
    return {};
}

}  // namespace ombrel::translation
