/*
 * Opens, lists or reads a path on request and hands any failure back as an error code, which
 * isPermissionDenied can then sort into refusals and other errors.
 */
#include "Platform/FileAccess.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrel::platform::FileAccess {

bool isPermissionDenied(const std::error_code& error) {
    // Error numbers mean something only within their category, so an equal value from another
    // library's category is not taken for a refusal.
    return error.category() == std::generic_category() || error.category() == std::system_category()
               ? error.value() == EACCES || error.value() == EPERM
               : false;
}

std::error_code probeRead(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {errno, std::generic_category()};
    ::close(fd);
    return {};
}

std::error_code probeList(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    return error;
}

WholeFile readWhole(const std::filesystem::path& path, std::size_t maxBytes) {
    WholeFile out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        out.error = {errno, std::generic_category()};
        return out;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        out.error = {errno, std::generic_category()};
        ::close(fd);
        return out;
    }
    // On Linux a directory opens for reading without complaint, so it is turned away here with an
    // error of its own.
    if (S_ISDIR(info.st_mode)) {
        out.error = std::make_error_code(std::errc::is_a_directory);
        ::close(fd);
        return out;
    }
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is stored before close, which may change it.
            out.error = {errno, std::generic_category()};
            ::close(fd);
            return out;
        }
        if (n == 0) break;
        // Checked before appending, so bytes never grows past the limit. With a limit of 100000,
        // chunks of 65536 and 34464 bytes just fit; one byte more sets tooLarge and leaves both
        // bytes and error unset.
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
            out.tooLarge = true;
            ::close(fd);
            return out;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    out.bytes = std::move(bytes);
    return out;
}

}  // namespace ombrel::platform::FileAccess
