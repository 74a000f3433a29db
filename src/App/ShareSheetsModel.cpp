#include "App/ShareSheetsModel.h"

#include "Sharing/ImportCoordinator.h"
#include "Sharing/ShareImportTexts.h"
#include "ViewModels/Sharing/ShareCoordinator.h"
#include "ViewModels/Sharing/SharingViewModel.h"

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

ShareSheetsModel::ShareSheetsModel(ShareCoordinator& sharing) : sharing_(sharing) {}

ShareSheetsModel::~ShareSheetsModel() = default;

ShareExportModel& ShareSheetsModel::exportModel() {
    if (!exportModel_) exportModel_ = std::make_unique<ShareExportModel>(sharing_.sharingViewModel());
    return *exportModel_;
}

sigc::connection ShareSheetsModel::onExportSheetAsked(std::function<void(bool)> shown) {
    return sharing_.showShareSheet.changed().connect(std::move(shown));
}

void ShareSheetsModel::exportSheetClosed() { sharing_.showShareSheet = false; }

sigc::connection ShareSheetsModel::onPendingImport(
    std::function<void(const std::shared_ptr<const sharing::ShareBundle>&)> pending) {
    return sharing_.pendingImportBundle.changed().connect(std::move(pending));
}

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
    const bool newMapForTopic = newMap && bundle->manifest.kind == sharing::ShareKind::topic;
    std::string name = sharing::share_import_texts::suggestedNewMapName(*bundle);
    return sharing_.importCoordinator().run(std::move(bundle), newMapForTopic, std::move(name));
}

platform::Task<void> ShareSheetsModel::openShareFile(std::filesystem::path file) {
    return sharing_.importCoordinator().openBundle(std::move(file));
}

void ShareSheetsModel::dismissImport() { sharing_.dismissImport(); }

std::string ShareSheetsModel::currentMapName() const { return sharing_.currentMapName(); }

sigc::connection ShareSheetsModel::onOpenShareFileAsked(std::function<void()> asked) {
    return sharing_.showOpenShareFilePanel.changed().connect([this, asked = std::move(asked)](bool shown) {
        if (!shown) return;
        sharing_.showOpenShareFilePanel = false;
        asked();
    });
}

}  // namespace ombrel::app
