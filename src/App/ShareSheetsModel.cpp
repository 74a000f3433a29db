/*
 * Stands between the share sheets and the sharing view model and coordinator, which do the work.
 * ShareExportModel condenses its properties into one ShareExportShown through shown(), and
 * followShown() tells the view when to take a new one. ShareSheetsModel makes that model on first
 * use, turns the coordinator's flags and pending bundle into callbacks, and starts an import with
 * the choice made on the card.
 */
#include "App/ShareSheetsModel.h"

#include "Models/ShareExportState.h"
#include "Sharing/ImportCoordinator.h"
#include "Sharing/ShareImportTexts.h"
#include "ViewModels/Sharing/ShareCoordinator.h"
#include "ViewModels/Sharing/SharingViewModel.h"

#include <cstdio>

namespace ombrel::app {

ShareExportModel::ShareExportModel(SharingViewModel& model)
    : subject(model.subject),
      mode(model.mode),
      includeImages(model.includeImages),
      state(model.state),
      publicURL(model.publicURL),
      estimate(model.estimate),
      localPages(model.localPages),
      localPagesToPublish(model.localPagesToPublish),
      copyToClipboard(model.copyToClipboard),
      model_(model) {}

std::optional<Url> ShareExportModel::shareServiceAddress() const { return model_.shareServiceAddress(); }

platform::Task<void> ShareExportModel::saveAsFile(std::filesystem::path file) {
    return model_.saveAsFile(std::move(file));
}

platform::Task<void> ShareExportModel::shareViaLink() { return model_.shareViaLink(); }

platform::Task<void> ShareExportModel::answerLocalPages(bool publish) { return model_.answerLocalPages(publish); }

std::string ShareExportModel::subjectName(const sharing::ShareSubject& subject) {
    return SharingViewModel::subjectName(subject);
}

std::string ShareExportModel::subjectSummary(const sharing::ShareSubject& subject,
                                             const std::vector<sharing::LocalDocumentState>& localPages) {
    return SharingViewModel::subjectSummary(subject, localPages);
}

std::string ShareExportModel::leftOutNote(const std::vector<sharing::LocalDocumentState>& localPages,
                                          sharing::ShareMode mode) {
    return SharingViewModel::leftOutNote(localPages, mode);
}

std::string ShareExportModel::proposedFileName(const std::optional<sharing::ShareSubject>& subject) {
    return SharingViewModel::proposedFileName(subject);
}

ShareExportShown ShareExportModel::shown() const {
    ShareExportShown shown;
    const auto& current = subject.get();
    // No value counts as no local pages, so the subtitle and the left-out note are made as for an
    // empty list.
    const auto local = localPages.get().value_or(std::vector<sharing::LocalDocumentState>{});
    shown.hasSubject = current.has_value();
    shown.title = sheetTitle(current);
    shown.subtitle = current ? subjectSummary(*current, local) : std::string();
    shown.fileMode = mode.get() == sharing::ShareMode::file;
    switch (state.get().kind) {
        case sharing::ShareExportState::Kind::idle: shown.stage = ShareExportShown::Stage::idle; break;
        case sharing::ShareExportState::Kind::working: shown.stage = ShareExportShown::Stage::working; break;
        case sharing::ShareExportState::Kind::confirm: shown.stage = ShareExportShown::Stage::confirm; break;
        case sharing::ShareExportState::Kind::success: shown.stage = ShareExportShown::Stage::success; break;
        case sharing::ShareExportState::Kind::error: shown.stage = ShareExportShown::Stage::error; break;
    }
    shown.message = state.get().message;
    if (const auto& size = estimate.get())
        shown.sizeText =
            "With images: " + sizeText(size->withImages) + " \u00b7 Text-only: " + sizeText(size->textOnly);
    else
        shown.sizeText = "Working out the size\u2026";
    shown.leftOutNote = leftOutNote(local, mode.get());
    return shown;
}

// One callback serves all six properties; publicURL is not among them, so a view that shows it
// must follow it separately. The callback passes no value on, so `then` has to call shown() again.
// The caller must disconnect the connections before anything `then` uses goes away, as
// sigc::connection does not disconnect when destroyed.
std::vector<sigc::connection> ShareExportModel::followShown(std::function<void()> then) {
    const auto redraw = [then](const auto&) { then(); };
    return {mode.changed().connect(redraw),     includeImages.changed().connect(redraw),
            state.changed().connect(redraw),    subject.changed().connect(redraw),
            estimate.changed().connect(redraw), localPages.changed().connect(redraw)};
}

void ShareExportModel::chooseFileMode(bool file) {
    mode.setIfChanged(file ? sharing::ShareMode::file : sharing::ShareMode::link);
}

void ShareExportModel::dismissError() { state.set({}); }

std::string ShareExportModel::proposedFileName() const { return proposedFileName(subject.get()); }

std::string ShareExportModel::noServiceText() { return sharing::kNoShareServiceText; }

// A subject that is not a Branch is taken as a Map; std::get would throw for any other
// alternative.
std::string ShareExportModel::sheetTitle(const std::optional<sharing::ShareSubject>& subject) {
    if (!subject) return "Share";
    if (std::holds_alternative<Branch>(*subject)) return "Share \"" + subjectName(*subject) + "\"";
    return "Share map \"" + std::get<Map>(*subject).name + "\"";
}

// Sizes below 1,048,576 bytes are whole KB rounded down, so 1,023 bytes give "~0 KB" and 1,048,575
// give "~1023 KB". From there on one decimal is kept, so 1,572,864 give "~1.5 MB".
std::string ShareExportModel::sizeText(std::int64_t bytes) {
    if (bytes < 1'048'576) return "~" + std::to_string(bytes / 1024) + " KB";
    // Room enough for the largest 64-bit size, which has 13 digits before the point.
    char text[32];
    std::snprintf(text, sizeof text, "~%.1f MB", static_cast<double>(bytes) / 1'048'576.0);
    return text;
}

ShareSheetsModel::ShareSheetsModel(ShareCoordinator& sharing) : sharing_(sharing) {}

ShareSheetsModel::~ShareSheetsModel() = default;

// Later calls return the same object, so the reference stays good for as long as this model lives.
ShareExportModel& ShareSheetsModel::exportModel() {
    if (!exportModel_) exportModel_ = std::make_unique<ShareExportModel>(sharing_.sharingViewModel());
    return *exportModel_;
}

sigc::connection ShareSheetsModel::onExportSheetAsked(std::function<void(bool)> shown) {
    return sharing_.showShareSheet.changed().connect(std::move(shown));
}

// Lowers the flag once the sheet is gone, so that raising it for the next request is a change
// again.
void ShareSheetsModel::exportSheetClosed() { sharing_.showShareSheet = false; }

sigc::connection ShareSheetsModel::onPendingImport(
    std::function<void(const std::shared_ptr<const sharing::ShareBundle>&)> pending) {
    return sharing_.pendingImportBundle.changed().connect(std::move(pending));
}

// A topic can go into the current map or a new one, so the card offers both choices; a bundle of
// another kind gets a fixed note instead.
ShareImportCard ShareSheetsModel::importCard(const sharing::ShareBundle& bundle) const {
    namespace texts = sharing::share_import_texts;
    ShareImportCard card;
    card.title = texts::title(bundle);
    card.subtitle = texts::subtitle(bundle);
    card.topic = bundle.manifest.kind == sharing::ShareKind::topic;
    if (card.topic) {
        card.currentMapChoice = texts::currentMapChoice(currentMapName());
        card.newMapChoice = texts::newMapChoice(bundle);
    } else {
        card.mapNote = texts::kMapNote;
    }
    return card;
}

platform::Task<bool> ShareSheetsModel::runImport(std::shared_ptr<const sharing::ShareBundle> bundle, bool newMap) {
    // newMap is honoured only for a topic and ignored for other kinds. Both locals are worked out
    // before the call because bundle is moved into it and the order of argument evaluation is not
    // fixed. bundle must not be null, since the name is read from it in either case.
    const bool newMapForTopic = newMap && bundle->manifest.kind == sharing::ShareKind::topic;
    std::string name = sharing::share_import_texts::suggestedNewMapName(*bundle);
    return sharing_.importCoordinator().run(std::move(bundle), newMapForTopic, std::move(name));
}

platform::Task<void> ShareSheetsModel::openShareFile(std::filesystem::path file) {
    return sharing_.importCoordinator().openBundle(std::move(file));
}

void ShareSheetsModel::dismissImport() { sharing_.dismissImport(); }

std::string ShareSheetsModel::currentMapName() const { return sharing_.currentMapName(); }

// The flag works as a one-time request: it is lowered before asked() runs, so asked() can lead to
// a new request, and a change to false ends at the check. The slot captures this, so the caller
// must disconnect it before this model is destroyed.
sigc::connection ShareSheetsModel::onOpenShareFileAsked(std::function<void()> asked) {
    return sharing_.showOpenShareFilePanel.changed().connect([this, asked = std::move(asked)](bool shown) {
        if (!shown) return;
        sharing_.showOpenShareFilePanel = false;
        asked();
    });
}

}  // namespace ombrel::app
