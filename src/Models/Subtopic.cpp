/*
 * Creates subtopics and turns them into JSON records and back. `visitFields` is the one list of
 * fields to write, shared by both writers, and `fromJson` reads the same keys, so a new field has
 * to be added to both.
 */
#include "Models/Subtopic.h"

#include "Models/JsonRecordCoding.h"
#include "Models/JsonRecordTextWriter.h"

namespace ombrel {

// The creation date may be given, but the last interaction is set to the present moment
// regardless.
Subtopic::Subtopic(std::string name_, std::optional<Uuid> parentId_, std::optional<Date> createdAt_)
    : id(Uuid::random()),
      name(std::move(name_)),
      parentId(parentId_),
      createdAt(createdAt_.value_or(Date::now())),
      lastInteractedAt(Date::now()) {}

template <typename Writer>
void Subtopic::visitFields(Writer& w) const {
    w.put("id", id);
    w.put("name", name);
    w.putOptional("parentId", parentId);
    w.put("createdAt", createdAt);
    w.putOptional("deletedAt", deletedAt);
    w.put("isCollapsed", isCollapsed);
    w.put("contentSummary", contentSummary);
    w.putOptional("nameLastRefined", nameLastRefined);
    w.put("pageCountAtLastRefinement", pageCountAtLastRefinement);
    w.put("lastInteractedAt", lastInteractedAt);
}

// The template's body is in this source file, so a further writer type needs its own instantiation
// here.
template void Subtopic::visitFields(JsonRecordWriter&) const;
template void Subtopic::visitFields(JsonRecordTextWriter&) const;

nlohmann::json Subtopic::toJson(const JsonCoding& coding) const { return JsonRecordWriter::encode(*this, coding); }

Subtopic Subtopic::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonRecordReader r(json, coding);
    Subtopic s;
    // Id, name and creation date are read as required; the other fields may be missing and then
    // stay empty or take a default.
    s.id = r.requiredUuid("id");
    s.name = r.requiredString("name");
    s.parentId = r.optionalUuid("parentId");
    s.createdAt = r.requiredDate("createdAt");
    s.deletedAt = r.optionalDate("deletedAt");
    s.isCollapsed = r.optionalBool("isCollapsed").value_or(false);
    // Has to follow the reading of `createdAt`: a record without an interaction date counts as
    // last used when it was created.
    s.lastInteractedAt = r.optionalDate("lastInteractedAt").value_or(s.createdAt);
    s.contentSummary = r.optionalString("contentSummary").value_or("");
    s.nameLastRefined = r.optionalDate("nameLastRefined");
    s.pageCountAtLastRefinement = r.optionalInt("pageCountAtLastRefinement").value_or(0);
    return s;
}

}  // namespace ombrel
