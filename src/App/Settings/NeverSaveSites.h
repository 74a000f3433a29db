#pragma once

#include <cstddef>

/// The settings' row of the sites autofill never offers to save a login for: how many
/// there are, and forgetting them, in the program's autofill store. Main thread.
namespace ombrel::app::never_save_sites {

std::size_t count();
/// Forgets them all: autofill offers to save on each again.
void clear();

}  // namespace ombrel::app::never_save_sites
