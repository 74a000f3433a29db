#pragma once

#include "Platform/Url.h"

#include <string>

namespace ombrel::in_page_download {

/// Whether the address holds the file itself (a "blob:" or "data:" address a page made).
bool isInPageAddress(const Url& source);

/// The file extension (without the dot) of a media type, compared without case and
/// without its parameters: "application/pdf;x=1" gives "pdf"; a type not in the table
/// (or none) gives "bin".
std::string extensionForMediaType(const std::string& mediaType);

/// The media type a "data:" address declares (RFC 2397): the text before its first ","
/// and its first ";", lower case; "text/plain" when it declares none; empty for an
/// address that is no data address.
std::string dataAddressMediaType(const std::string& address);

/// The name a file a page made (`source` a blob: or data: address) is saved under: only
/// the last path component of the name the engine suggests, "download" when that is
/// empty, "." or ".." or when it was made from the address itself rather than named by
/// the page, and with the extension of its media type added when it has no "." at all.
std::string fileName(const std::string& suggested, const Url& source, const std::string& mediaType);

}  // namespace ombrel::in_page_download
