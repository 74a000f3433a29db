#pragma once

#include "Models/AutofillFieldType.h"

#include <string>

namespace ombrel {

/// The scripts that watch a page's forms for autofill. The engine and the payment
/// detection run in the program's own script world of the main frame, out of the
/// page's reach, and post straight to their handlers, so a page cannot forge what they
/// report; the fill listener runs there in every frame. Only the watch of a page's
/// `fetch` logins must stand in the page's own world; it posts through the relay.
namespace AutofillPageScripts {

/// Classifies fields and forms; reports focused and blurred fields, typed passwords
/// and submitted logins, addresses and cards. Main frame, program's world.
std::string engineScript();
/// Reports a login a page sends with `fetch` (a POST whose body holds a user and a
/// password key; a key that looks like both is only ever the password). Main frame,
/// page's world.
std::string fetchWatchScript();
/// Reports frames of payment providers. Main frame, program's world.
std::string paymentDetectionScript();
/// Fills card fields in its frame when the main frame's own world hands it a card:
/// a window message from the top window carrying this run's token. Every frame,
/// program's world.
std::string fillListenerScript();
/// The token the fill listener asks of a card handed to it (fixed for the run,
/// never in a page's reach: it only stands in the program's world's scripts).
const std::string& fillToken();

}  // namespace AutofillPageScripts

}  // namespace ombrel
