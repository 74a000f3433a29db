#pragma once

#include "Models/DownloadItem.h"

#include <cstdint>
#include <string>

namespace ombrel::download_row {

/// A size as the file manager writes it, in decimal units: "512 bytes", "12 KB",
/// "3.4 MB", "1.25 GB".
std::string formatBytes(std::int64_t bytes);

/// A time left: "Ns" under a minute, "Nm Ns" under an hour, "Nh Nm" beyond; rounded to
/// whole seconds (halves away from zero), never less than 1 second.
std::string formatDuration(double seconds);

/// The status line of a download's row: its outcome, or while it runs the bytes so
/// far (" of " the size when known), the rate once at least 1 byte/s, and the time left.
std::string detailLine(const DownloadItem& item);

/// The row's icon (a symbol name of the project's table) by state.
std::string stateSymbol(DownloadItem::State state);

/// The control bar button's hover text.
std::string buttonTooltip(std::size_t activeCount);

}  // namespace ombrel::download_row
