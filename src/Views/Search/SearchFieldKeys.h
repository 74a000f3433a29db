#pragma once

#include <functional>
#include <optional>

#include <gtkmm/widget.h>

namespace ombrel {

/// The keys a search field answers itself, ahead of its text: Return (or Enter), the
/// arrows up and down, and Escape.
enum class SearchFieldKey { submit, up, down, escape };

/// The search-field key `keyval` is, on the main keys or the keypad; none for any other.
std::optional<SearchFieldKey> searchFieldKey(unsigned keyval);

/// Gives `field` a key controller that hands each search-field key to `handle` before
/// the field sees it; the key goes no further when `handle` returns true.
void answerSearchFieldKeys(Gtk::Widget& field, std::function<bool(SearchFieldKey)> handle);

}  // namespace ombrel
