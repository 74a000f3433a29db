/*
 * Holds the window chrome's look as one GTK CSS string and hands it to the shared style sheet
 * installer. Widgets take part by carrying the class names: `ombrel-tile` sets the size and the
 * bare background, a `look-*` class beside it adds the colours, and `ombrel-chat` enlarges the
 * tile to 38 px because its two-class selector outranks the plain one. A hint fades with the
 * transition of the state it enters, so `ombrel-hint-leaving` takes 300 ms, while
 * `ombrel-hint-hidden` or coming back takes 200 ms. A class renamed on one side alone fails
 * silently: the rule no longer matches.
 */
#include "Views/Chrome/ChromeStyle.h"

#include "Views/ViewStyle.h"

namespace ombrel::chrome_style {

namespace {

// The brand green is sRGB 76, 140, 43.
constexpr const char* kChromeCss = R"CSS(
.ombrel-control-bar { padding: 0 12px; min-height: 44px; }
.ombrel-tile { min-width: 32px; min-height: 32px; padding: 0; border-radius: 6px; border: 1px solid transparent;
               background: none; box-shadow: none; }
.ombrel-tile.look-normal { background-color: alpha(gray, 0.1); color: @theme_fg_color; }
.ombrel-tile.look-active { background-color: rgba(76, 140, 43, 0.15); color: rgb(76, 140, 43);
                           border-color: rgba(76, 140, 43, 0.3); }
.ombrel-tile.look-inactive { background-color: transparent; color: alpha(@theme_fg_color, 0.3); }
.ombrel-tile .ombrel-tile-words { font-size: 11px; font-weight: 600; }
.ombrel-tile.ombrel-chat { min-width: 38px; min-height: 38px; border-radius: 8px; }
.ombrel-tile .ombrel-badge { background-color: #ff3b30; border-radius: 4px; min-width: 8px; min-height: 8px;
                             border: 1.5px solid @theme_base_color; }
.ombrel-bar-divider { background-color: alpha(@theme_fg_color, 0.35); min-width: 1px; min-height: 16px;
                      margin: 0 3px; border-radius: 1px; }
.ombrel-find-bar { background-color: @theme_base_color; padding: 10px 16px;
                   border-bottom: 1px solid alpha(gray, 0.2); }
.ombrel-find-counter { font-size: 12px; }
.ombrel-find-none { color: #e01b24; }
.ombrel-callout-text { color: white; font-size: 12px; font-weight: 500; }
.ombrel-callout-button { color: alpha(white, 0.8); font-size: 11px; font-weight: 600; padding: 4px 8px;
                         min-height: 0; min-width: 0; background: alpha(white, 0.2); border-radius: 4px;
                         box-shadow: none; border: none; }
.ombrel-callout-button:hover { background: alpha(white, 0.3); }
.ombrel-hint { opacity: 1; transition: opacity 200ms ease-in; }
.ombrel-hint.ombrel-hint-hidden { opacity: 0; }
.ombrel-hint.ombrel-hint-leaving { opacity: 0; transition: opacity 300ms ease-out; }
.ombrel-stack-bottom-bar { padding: 6px 10px; }
.ombrel-square { min-width: 28px; min-height: 28px; padding: 0; color: rgb(76, 140, 43); box-shadow: none;
                 border: none; }
.ombrel-square-focus { background-color: rgba(76, 140, 43, 0.08); border-radius: 6px; }
.ombrel-square-pack { background-color: rgba(76, 140, 43, 0.1); border-radius: 8px; }
.ombrel-square-pack.filled { background-color: rgba(76, 140, 43, 0.22); }
progressbar.horizontal.ombrel-downloads-bar, progressbar.horizontal.ombrel-downloads-bar > trough {
    min-width: 20px; min-height: 3px; padding: 0; }
progressbar.horizontal.ombrel-downloads-bar > trough { background-color: alpha(gray, 0.25); border-radius: 2px; }
progressbar.horizontal.ombrel-downloads-bar > trough > progress { background-color: rgb(76, 140, 43); min-height: 3px; border-radius: 2px;
                                            transition: all 200ms linear; }
progressbar.horizontal.ombrel-downloads-bar.indeterminate > trough > progress { animation: ombrel-downloads-pulse 0.8s ease-in-out infinite alternate; }
@keyframes ombrel-downloads-pulse { from { opacity: 0.3; } to { opacity: 0.9; } }
)CSS";

}  // namespace

// Each new `FindBarView` calls this from its constructor, so repeated calls are normal and must
// not pile up style providers. The same pointer is passed every time, and the text behind it is a
// constant that lives as long as the program, so the address stays valid after the call.
void install() { views::installStyleSheet(kChromeCss); }

}  // namespace ombrel::chrome_style
