#include "Database/BranchRepository.h"

#include "Platform/Log.h"

namespace ombrel::db {

namespace {

const JsonCoding kRowCoding{JsonDateForm::iso8601, std::nullopt};

constexpr const char* kInsertBody =
    "INTO branches (id, map_id, name, color_index, color_hex, angle, created_at, last_interacted_at, deleted_at, "
    "content_summary, summary_last_updated, semantic_keywords, is_active, is_hidden, is_pinned, is_collapsed, "
    "name_last_refined, pending_naming, needs_refinement, resurrected_from_branch_id, embedding, embedding_version, "
    "character, branch_style) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

std::optional<std::string> characterText(const std::optional<NodeCharacter>& c) {
    if (!c) return std::nullopt;
    return std::string(rawValue(*c));
}

std::optional<std::string> styleText(const std::optional<BranchStyle>& s) {
    if (!s) return std::nullopt;
    return std::string(rawValue(*s));
}

void bindInsertValues(Statement& s, const Branch& branch) {
    s.bind(branch.id)
        .bind(static_cast<long long>(branch.mapId))
        .bind(branch.name)
        .bind(static_cast<long long>(branch.colorIndex))
        .bind("")
        .bind(branch.angle)
        .bind(branch.createdAt)
        .bind(branch.lastInteractedAt)
        .bind(branch.deletedAt)
        .bind(branch.contentSummary)
        .bind(branch.summaryLastUpdated)
        .bind(branch.semanticKeywords)
        .bind(branch.isActive)
        .bind(branch.isHidden)
        .bind(branch.isPinned)
        .bind(branch.isCollapsed)
        .bind(branch.nameLastRefined)
        .bind(branch.pendingNaming)
        .bind(branch.needsRefinement)
        .bind(branch.resurrectedFromBranchId)
        .bindNull()
        .bind(1)
        .bind(characterText(branch.character))
        .bind(styleText(branch.branchStyle));
}

}  // namespace

void BranchRepository::insert(const Branch& branch) { insertBranch(branch, false); }

void BranchRepository::insertOrIgnore(const Branch& branch) { insertBranch(branch, true); }

void BranchRepository::insertBranch(const Branch& branch, bool orIgnore) {
    db_.checkGraphWritable();
    auto s = db_.prepare(std::string(orIgnore ? "INSERT OR IGNORE " : "INSERT ") + kInsertBody);
    bindInsertValues(s, branch);
    s.stepWrite();
}

void BranchRepository::upsert(const Branch& branch) {
    db_.checkGraphWritable();
    if (!upsert_) {
        upsert_.emplace(db_.prepare(
            std::string("INSERT ") + kInsertBody +
            " ON CONFLICT(id) DO UPDATE SET name = excluded.name, color_index = excluded.color_index, "
            "angle = excluded.angle, last_interacted_at = excluded.last_interacted_at, deleted_at = excluded.deleted_at, "
            "content_summary = excluded.content_summary, summary_last_updated = excluded.summary_last_updated, "
            "semantic_keywords = excluded.semantic_keywords, is_active = excluded.is_active, "
            "is_hidden = excluded.is_hidden, is_pinned = excluded.is_pinned, is_collapsed = excluded.is_collapsed, "
            "name_last_refined = excluded.name_last_refined, pending_naming = excluded.pending_naming, "
            "needs_refinement = excluded.needs_refinement, "
            "resurrected_from_branch_id = excluded.resurrected_from_branch_id, character = excluded.character, "
            "branch_style = excluded.branch_style"));
    }
    upsert_->reset();
    bindInsertValues(*upsert_, branch);
    upsert_->stepWrite();
}

void BranchRepository::update(const Branch& branch) {
    db_.checkGraphWritable();
    auto s = db_.prepare(
        "UPDATE branches SET name = ?, color_index = ?, angle = ?, last_interacted_at = ?, deleted_at = ?, "
        "content_summary = ?, summary_last_updated = ?, semantic_keywords = ?, is_active = ?, is_hidden = ?, "
        "is_pinned = ?, is_collapsed = ?, name_last_refined = ?, pending_naming = ?, needs_refinement = ?, "
        "resurrected_from_branch_id = ?, character = ?, branch_style = ? WHERE id = ?");
    s.bind(branch.name)
        .bind(static_cast<long long>(branch.colorIndex))
        .bind(branch.angle)
        .bind(branch.lastInteractedAt)
        .bind(branch.deletedAt)
        .bind(branch.contentSummary)
        .bind(branch.summaryLastUpdated)
        .bind(branch.semanticKeywords)
        .bind(branch.isActive)
        .bind(branch.isHidden)
        .bind(branch.isPinned)
        .bind(branch.isCollapsed)
        .bind(branch.nameLastRefined)
        .bind(branch.pendingNaming)
        .bind(branch.needsRefinement)
        .bind(branch.resurrectedFromBranchId)
        .bind(characterText(branch.character))
        .bind(styleText(branch.branchStyle))
        .bind(branch.id);
    s.stepWrite();
}

void BranchRepository::hardDelete(const Uuid& id) {
    auto s = db_.prepare("DELETE FROM branches WHERE id = ?");
    s.bind(id);
    s.stepWrite();
}

std::optional<Branch> BranchRepository::findById(const Uuid& id) {
    auto s = db_.prepare(std::string("SELECT ") + kSelectColumns + " FROM branches WHERE id = ?");
    s.bind(id);
    if (!s.step().isRow()) return std::nullopt;
    return branchFromStatement(s);
}

void BranchRepository::updateSortIndexes(const std::vector<Uuid>& orderedIds) {
    db_.checkGraphWritable();
    updateSortIndexesIn(db_, "branches", orderedIds);
}

Branch BranchRepository::branchFromStatement(const Statement& s) {
    const auto id = s.uuid(0);
    const auto name = s.string(1);
    const auto createdAt = s.date(5);
    if (!id || !name || s.isNull(4) || !createdAt) throw DatabaseError::executeFailed("Missing required branch fields");
    const double angle = s.real(4).value_or(0.0);

    std::int64_t colorIndex = s.int64(2).value_or(0);
    if (const auto hex = s.string(3); hex && !hex->empty()) colorIndex = Branch::colorIndexFromHex(*hex);
    const std::int64_t mapId = s.int64(19).value_or(1);

    nlohmann::json json = nlohmann::json::object();
    json["id"] = id->toString();
    json["mapId"] = mapId;
    json["name"] = *name;
    json["colorIndex"] = colorIndex;
    json["siteNodes"] = nlohmann::json::array();
    json["subtopics"] = nlohmann::json::array();
    json["createdAt"] = createdAt->toIso8601();
    json["lastInteractedAt"] = s.date(6).value_or(*createdAt).toIso8601();
    json["isActive"] = s.boolean(11).value_or(true);
    json["isHidden"] = s.boolean(12).value_or(false);
    json["isPinned"] = s.boolean(13).value_or(false);
    json["isCollapsed"] = s.boolean(14).value_or(false);
    json["angle"] = angle;
    json["contentSummary"] = s.string(8).value_or("");
    json["summaryLastUpdated"] = s.date(9).value_or(*createdAt).toIso8601();
    json["semanticKeywords"] = s.string(10).value_or("");
    json["pendingNaming"] = s.boolean(16).value_or(false);
    json["needsRefinement"] = s.boolean(17).value_or(false);
    if (const auto deletedAt = s.date(7)) json["deletedAt"] = deletedAt->toIso8601();
    if (const auto refined = s.date(15)) json["nameLastRefined"] = refined->toIso8601();
    if (const auto origin = s.uuid(18)) json["resurrectedFromBranchId"] = origin->toString();

    Branch branch;
    try {
        branch = Branch::fromJson(json, kRowCoding);
    } catch (const std::exception& error) {
        platform::logLine(std::string("⚠️ BranchRepository: Failed to decode branch: ") + error.what());
        const Date now = Date::now();
        branch = Branch();
        branch.id = *id;
        branch.name = *name;
        branch.colorIndex = colorIndex;
        branch.angle = angle;
        branch.mapId = mapId;
        branch.createdAt = now;
        branch.lastInteractedAt = now;
        branch.summaryLastUpdated = now;
        branch.isActive = true;
    }
    branch.character = std::nullopt;
    branch.branchStyle = std::nullopt;
    if (const auto raw = s.string(20)) branch.character = nodeCharacterFromRaw(*raw);
    if (const auto raw = s.string(21)) branch.branchStyle = branchStyleFromRaw(*raw);
    return branch;
}

void updateSortIndexesIn(DatabaseManager& db, const char* table, const std::vector<Uuid>& orderedIds) {
    std::lock_guard<std::recursive_mutex> writer(db.writeLock());
    db.execute("BEGIN TRANSACTION");
    try {
        auto s = db.prepare(std::string("UPDATE ") + table + " SET sort_index = ? WHERE id = ?");
        long long position = 0;
        for (const auto& id : orderedIds) {
            s.reset();
            s.bind(position++).bind(id);
            s.stepWrite();
        }
        s.finalize();
        db.execute("COMMIT");
    } catch (...) {
        try {
            db.execute("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

}  // namespace ombrel::db
