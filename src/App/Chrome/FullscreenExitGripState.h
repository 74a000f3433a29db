#pragma once

#include <optional>

namespace ombrel::chrome {

/// What the grip at the leading edge of a full-width page viewer shows and what its
/// pointer gestures mean, without a widget. A press that travels 5 points is a drag,
/// and every movement of it from then on asks to leave the full-width viewer (the grip
/// goes away with it); a press let go before that is a click. While the hint is shown
/// the grip is tinted in the brand colour, breathing once the hint has been turned on
/// after the grip appeared; otherwise hovering greys it slightly. Main thread only.
class FullscreenExitGripState {
public:
    static constexpr double kDragThreshold = 5.0;
    static constexpr double kPulseHalfPeriod = 0.8;
    static constexpr double kRestingTint = 0.08;
    static constexpr double kPulsedTint = 0.25;

    /// `showTutorial` as the grip is created with it: shown steadily, not breathing.
    explicit FullscreenExitGripState(bool showTutorial = false) : showTutorial_(showTutorial) {}

    /// The owner changed whether the hint shows, at `now` seconds (monotonic).
    void setShowTutorial(bool show, double now);
    bool showTutorial() const { return showTutorial_; }
    void setHovering(bool hovering) { hovering_ = hovering; }
    bool isHovering() const { return hovering_; }
    /// Whether the tint changes from frame to frame.
    bool isPulsing() const { return showTutorial_ && pulse_; }

    enum class Step { none, exitFullscreen, click };
    void pressed();
    /// The pointer is `dx`, `dy` points from where it was pressed.
    Step moved(double dx, double dy);
    Step released(double dx, double dy);
    /// The press was taken away (the grip left the screen, another gesture won).
    void cancelled();

    enum class TintColor { none, brand, gray };
    struct Tint {
        TintColor color = TintColor::none;
        double opacity = 0.0;
        bool operator==(const Tint&) const = default;
    };
    /// The tint over the grip's background at `now` seconds.
    Tint tint(double now) const;

private:
    bool showTutorial_ = false;
    bool pulse_ = false;
    double pulseStart_ = 0.0;
    bool hovering_ = false;
    bool pressed_ = false;
    bool dragging_ = false;
};

}  // namespace ombrel::chrome
