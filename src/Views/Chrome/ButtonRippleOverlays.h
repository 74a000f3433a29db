#pragma once

#include "App/Chrome/AttentionAnimation.h"

#include <gtkmm/snapshot.h>
#include <gtkmm/widget.h>

#include <memory>
#include <optional>
#include <vector>

namespace ombrel {

/// What the root view hands the ripple layer: which effects run, the button frames in
/// the layer's coordinates (an empty rectangle: not measured yet) and their identities
/// (a new value restarts the effect).
struct ButtonRippleInputs {
    bool showDownloadRipple = false;
    chrome::ChromeRect downloadButtonFrame;
    int downloadAnimTick = 0;
    bool showChatRipple = false;
    bool showChatHalo = false;
    chrome::ChromeRect chatButtonFrame;
    int chatAnimTick = 0;
    int chatHaloTick = 0;
};

/// The attention effects over two toolbar buttons, drawn over the whole window and
/// never taking a click: expanding rings and a landing ripple (three rings shrinking
/// onto the button) round the downloads button, the same round the chat button, and
/// the turning rainbow halo round the chat button (8 wider and taller, corner radius 12). Each effect runs from the
/// moment it is inserted; the halo fades out over 0.6 s when taken away. It asks for
/// frames only while an effect moves.
class ButtonRippleOverlays final : public Gtk::Widget {
public:
    ButtonRippleOverlays();
    ~ButtonRippleOverlays() override;

    void update(const ButtonRippleInputs& inputs);

    enum class EffectKind { rings, landingSplash, halo };
    struct ShownEffect {
        EffectKind kind;
        bool onChat;
        int identity;
        chrome::ChromeRect frame;
        bool operator==(const ShownEffect&) const = default;
    };
    /// The effects drawn now (a halo fading out included, a finished splash not).
    std::vector<ShownEffect> shownEffects() const;
    bool isAnimating() const { return tick_ != 0; }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    struct Effect {
        ShownEffect shown;
        std::optional<gint64> startedAt;
        std::optional<gint64> removedAt;
        bool removing = false;
        bool finished = false;
        std::shared_ptr<chrome::attention::HaloFlicker> flicker;
    };
    void ensureTicking();
    bool onTick(gint64 now);
    void drawHalo(GtkSnapshot* snapshot, const Effect& effect, double elapsed, double fade);

    std::vector<Effect> effects_;
    guint tick_ = 0;
    gint64 now_ = 0;
};

}  // namespace ombrel
