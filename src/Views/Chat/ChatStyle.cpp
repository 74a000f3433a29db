/*
 * Keeps the look of the chat widgets in one GTK style sheet and hands it to installStyleSheet()
 * when a widget asks for it.
 */
#include "Views/Chat/ChatStyle.h"

#include "Views/ViewStyle.h"

namespace ombrel::views::chat {

namespace {

// GTK parses this text at run time, so a typo, or a class name that differs from the one given to
// add_css_class(), shows as missing style and not as a build error. Colours written with @ come
// from the desktop theme. The green 76, 140, 43 is repeated in several rules and again as kBrand
// in OrganiseProgressView.cpp, so a change has to reach them all.
constexpr const char* kChatCss = R"(
.ombrel-chat-panel { background: @theme_base_color; }
.ombrel-chat-edge { background: linear-gradient(to right, rgba(0, 0, 0, 0.12), rgba(0, 0, 0, 0)); }
.ombrel-chat-title { font-weight: 600; font-size: 13px; }
.ombrel-chat-brand { color: rgb(76, 140, 43); }
.ombrel-chat-user { background: rgba(76, 140, 43, 0.16); border-radius: 10px; padding: 7px 10px; font-size: 14.5px; }
.ombrel-chat-assistant { font-size: 14px; }
.ombrel-chat-error { color: @error_color; font-size: 13px; }
.ombrel-chat-secondary { opacity: 0.65; }
.ombrel-chat-small { font-size: 11px; }
.ombrel-chat-mono { font-family: monospace; font-size: 10.5px; opacity: 0.7; }
.ombrel-chat-field { background: alpha(@theme_fg_color, 0.05); border: 1px solid alpha(@theme_fg_color, 0.12);
                     border-radius: 10px; padding: 8px 10px; }
.ombrel-chat-field textview, .ombrel-chat-field text { background: transparent; font-size: 14.5px; }
.ombrel-chat-stop { color: @error_color; }
.ombrel-chat-send:not(:disabled) { color: rgb(76, 140, 43); }
.ombrel-chat-dot { background: alpha(@theme_fg_color, 0.6); border-radius: 3px; min-width: 5px; min-height: 5px; }
.ombrel-chat-steps { background: alpha(@theme_fg_color, 0.05); border-radius: 5px; padding: 6px; }
.ombrel-chat-card { background: @theme_base_color; border: 1px solid rgba(76, 140, 43, 0.5); border-radius: 8px;
                    padding: 10px; }
.ombrel-chat-deny { color: @error_color; font-size: 12px; }
.ombrel-chat-empty-title { font-size: 16px; font-weight: 600; }
.ombrel-chat-hover { background: alpha(@theme_fg_color, 0.04); }
.ombrel-chat-search { background: alpha(@theme_fg_color, 0.05); border: 1px solid alpha(@theme_fg_color, 0.12);
                      border-radius: 8px; padding: 7px 10px; }
.ombrel-chat-unread-dot { background: rgb(76, 140, 43); border-radius: 4px; min-width: 8px; min-height: 8px; }
)";

}  // namespace

// Widgets call this from their constructors, as OrganiseProgressView does, so it can run many
// times, each time with the same text.
void installChatStyle() { installStyleSheet(kChatCss); }

}  // namespace ombrel::views::chat
