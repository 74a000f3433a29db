#pragma once

#include "Platform/LifetimeGuard.h"
#include "App/Suggestions/SuggestionHeroCache.h"
#include "App/Search/SearchModalState.h"
#include "Views/Chrome/SiteFaviconView.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/picture.h>

#include <functional>
#include <memory>
#include <string>

namespace ombrel {

/// One suggested site as the search window shows it: a card of 150 × 96 with the
/// site's hero picture (134 × 38, filled, rounded), or its icon and host while the
/// hero cache holds no picture for it, then its title (two lines at most) and its
/// reason (one line, left out when empty). It asks the cache for its picture each time
/// its icon row comes on screen, and shows the picture once the cache announces it. A
/// click runs `onTap`; the tooltip is the rationale, else the host, else the address.
/// Main thread only.
class SuggestionTile final : public Gtk::Button {
public:
    SuggestionTile(search::SuggestedSiteTile site, std::function<void()> onTap,
                   SuggestionHeroCache& cache = SuggestionHeroCache::shared());
    ~SuggestionTile() override;

    const search::SuggestedSiteTile& site() const { return site_; }
    /// Whether the hero picture is shown (else the icon row).
    bool showsHero() const { return hero_.get_visible(); }
    const Gtk::Label& reasonLabel() const { return reason_; }
    const Gtk::Label& titleLabel() const { return title_; }

    /// The front end's decoder of hero pictures (a texture); any thread.
    static std::shared_ptr<const SuggestionHeroCache::Picture> decodePicture(const std::string& bytes);

    static constexpr int kWidth = 150;
    static constexpr int kHeight = 96;

protected:
    void on_map() override;
    /// Always `kWidth` × `kHeight`, whatever its labels hold.
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;

private:
    void render();
    void resolveHero();

    search::SuggestedSiteTile site_;
    std::function<void()> onTap_;
    SuggestionHeroCache& cache_;
    Gtk::Box card_;
    Gtk::Picture hero_;
    Gtk::Box iconRow_;
    SiteFaviconView favicon_;
    Gtk::Label host_;
    Gtk::Label title_;
    Gtk::Label reason_;
    Gtk::Box spacer_;
    /// The address and token of the picture on show, so it is set again only when the
    /// cache stores a new one.
    std::string shownHero_;
    sigc::connection changed_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
