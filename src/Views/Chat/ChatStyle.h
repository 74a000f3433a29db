#pragma once

namespace ombrel::views::chat {

/// The chat panel's and the console's style sheet, installed once for the display.
void installChatStyle();

}  // namespace ombrel::views::chat
