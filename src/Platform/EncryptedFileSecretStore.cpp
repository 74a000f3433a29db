/*
 * Keeps secrets by service and account in one sealed file, with the key in a second file. Each
 * public operation takes the mutex, loads and decrypts the whole file into a map, and works on
 * that map; a change then seals the whole map again and replaces the file. Nothing is cached
 * between calls, so the files are the only lasting state. A file that cannot be used is renamed
 * before the store goes on as empty, which means that even a read can change what is on disk.
 * Methods ending in Locked expect the caller to hold the mutex.
 */
#include "Platform/EncryptedFileSecretStore.h"

#include "Platform/Crypto.h"
#include "Platform/DataFolders.h"
#include "Platform/Date.h"
#include "Platform/Log.h"

#include <glib.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ombrel::platform {

namespace {

// Stands unencrypted at the front of the secrets file; what crypto::seal returned follows directly
// after it.
constexpr std::string_view kMagic = "OMBRSEC1";
constexpr std::size_t kKeySize = 32;

SecureStorageError fileError(int error, std::string_view what) {
    return SecureStorageError::keychain(error, std::string(what) + ": " + std::strerror(error));
}

SecureStorageError fileError(const std::error_code& error, std::string_view what) {
    return SecureStorageError::keychain(error.value(), std::string(what) + ": " + error.message());
}

/// Creates `folder` (and its parents) and makes it owner-only.
void ensureOwnerOnlyFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw fileError(ec, "Cannot create the secure storage folder");
    // create_directories leaves the mode of an existing folder alone, so the mode is set every
    // time. Only the last folder of the path is changed; its parents keep theirs.
    if (::chmod(folder.c_str(), 0700) != 0) throw fileError(errno, "Cannot protect the secure storage folder");
}

/// Tightens a file to owner-only if it was left readable by others.
void ensureOwnerOnlyFile(const fs::path& file) {
    // The mask picks out the group and other bits: 0644 & 077 is 044, so that file is set to 0600,
    // while 0400 gives 0 and is left as it is.
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && (info.st_mode & 077) != 0) ::chmod(file.c_str(), 0600);
}

/// Reads a whole file; no value when it does not exist. Other failures throw.
std::optional<std::string> readIfExists(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a file that does not exist counts as absent. If a refused open did too, loadLocked
        // would take an unreadable key for a missing one and move good secrets aside.
        if (errno == ENOENT) return std::nullopt;
        throw fileError(errno, "Cannot open the secure storage file");
    }
    std::string contents;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw fileError(error, "Cannot read the secure storage file");
        }
        if (n == 0) break;
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return contents;
}

bool isUtf8(std::string_view text) { return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr); }

// Both names go into the JSON as they are, and its dump throws on text that is not UTF-8. The
// secret needs no such check, since it is stored as base64. An empty account is allowed.
void requireNames(std::string_view service, std::string_view account) {
    if (service.empty() || !isUtf8(service) || !isUtf8(account))
        throw SecureStorageError::keychain(EINVAL, "The service and account must be UTF-8 text, the service not empty");
}

std::optional<std::string> base64Decode(const std::string& text) {
    if (text.empty()) return std::string();
    gsize length = 0;
    guchar* decoded = g_base64_decode(text.c_str(), &length);
    if (!decoded) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(decoded), length);
    OPENSSL_cleanse(decoded, length);
    g_free(decoded);
    return out;
}

/// Wipes a buffer that held secrets before it is freed.
template <typename Buffer>
void wipe(Buffer& buffer) {
    // OPENSSL_cleanse is used because a plain memset just before the memory is freed may be
    // optimised away. The buffer keeps its size; only its bytes are cleared.
    if (!buffer.empty()) OPENSSL_cleanse(buffer.data(), buffer.size());
}

// The span owns nothing, so the text must outlive it.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

EncryptedFileSecretStore::EncryptedFileSecretStore(fs::path secretsFile, fs::path keyFile)
    : secretsFile_(std::move(secretsFile)), keyFile_(std::move(keyFile)) {}

fs::path EncryptedFileSecretStore::defaultSecretsFile() {
    return DataFolders::applicationSupport() / "Secrets" / "secrets.sealed";
}

fs::path EncryptedFileSecretStore::defaultKeyFile() { return DataFolders::configuration() / "Keys" / "secrets.key"; }

std::shared_ptr<EncryptedFileSecretStore> EncryptedFileSecretStore::inDataFolders() {
    return std::make_shared<EncryptedFileSecretStore>(defaultSecretsFile(), defaultKeyFile());
}

std::optional<std::string> EncryptedFileSecretStore::get(std::string_view service, std::string_view account) {
    requireNames(service, account);
    std::lock_guard lock(mutex_);
    Entries entries = loadLocked();
    std::optional<std::string> found;
    if (auto it = entries.find({std::string(service), std::string(account)}); it != entries.end()) found = it->second;
    // The answer was copied out above, so wiping every loaded secret leaves it intact.
    for (auto& [name, secret] : entries) wipe(secret);
    return found;
}

void EncryptedFileSecretStore::set(std::string_view service, std::string_view account, std::string_view secret) {
    requireNames(service, account);
    // Held from the load to the save: two threads that both loaded before either saved would each
    // write a map without the other's change.
    std::lock_guard lock(mutex_);
    Entries entries = loadLocked();
    entries[{std::string(service), std::string(account)}] = std::string(secret);
    saveLocked(entries);
    for (auto& [name, value] : entries) wipe(value);
}

void EncryptedFileSecretStore::remove(std::string_view service, std::string_view account) {
    requireNames(service, account);
    std::lock_guard lock(mutex_);
    Entries entries = loadLocked();
    // Removing an entry that is not there writes nothing, and so creates neither a key nor a
    // secrets file.
    if (entries.erase({std::string(service), std::string(account)}) > 0) saveLocked(entries);
    for (auto& [name, value] : entries) wipe(value);
}

std::vector<std::string> EncryptedFileSecretStore::accounts(std::string_view service) {
    std::lock_guard lock(mutex_);
    Entries entries = loadLocked();
    std::vector<std::string> out;
    for (auto& [name, secret] : entries) {
        if (name.first == service) out.push_back(name.second);
        wipe(secret);
    }
    return out;  // the map keeps them sorted
}

// --- files -----------------------------------------------------------------------

void EncryptedFileSecretStore::moveAsideLocked(const fs::path& file, std::string_view why) {
    const std::string stamp = Date::now().toIso8601();
    fs::path aside = file;
    aside += ".unreadable-" + stamp;
    // rename would silently replace an earlier file of that name, so a free one is sought: first
    // ".unreadable-" and the stamp, then the same with "-2", then "-3". Each try starts again from
    // the original path.
    for (int n = 2; fs::exists(aside); ++n) {
        aside = file;
        aside += ".unreadable-" + stamp + "-" + std::to_string(n);
    }
    std::error_code ec;
    fs::rename(file, aside, ec);
    // Throwing ends the operation here, so a set or remove does not go on to save over the file
    // that could not be moved.
    if (ec) throw fileError(ec, "Cannot move an unreadable secure storage file aside");
    logLine("⚠️ SecretStore: " + std::string(why) + "; moved " + file.filename().string() + " aside to " +
            aside.filename().string() + " and started empty");
}

std::optional<std::string> EncryptedFileSecretStore::readKeyLocked() {
    std::optional<std::string> key = readIfExists(keyFile_);
    if (!key) return std::nullopt;
    // A key of the wrong length is reported like a missing one, but its file is moved away first,
    // which lets createKeyLocked make a new one under the same path.
    if (key->size() != kKeySize) {
        wipe(*key);
        moveAsideLocked(keyFile_, "the secure storage key file is damaged");
        return std::nullopt;
    }
    ensureOwnerOnlyFile(keyFile_);
    return key;
}

std::string EncryptedFileSecretStore::createKeyLocked() {
    ensureOwnerOnlyFolder(keyFile_.parent_path());
    crypto::Bytes key;
    try {
        key = crypto::randomKey256();
    } catch (const std::exception&) {
        throw SecureStorageError::of(SecureStorageError::Kind::keyCreationFailed);
    }
    // O_EXCL: a key that exists is never replaced.
    const int fd = ::open(keyFile_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        wipe(key);
        // A key file appeared after saveLocked looked for one; that key is used, so that both
        // writers seal with the same one.
        if (errno == EEXIST) {
            if (auto existing = readKeyLocked()) return *existing;
        }
        throw SecureStorageError::of(SecureStorageError::Kind::keyCreationFailed);
    }
    std::size_t written = 0;
    bool ok = true;
    while (ok && written < key.size()) {
        const ssize_t n = ::write(fd, key.data() + written, key.size() - written);
        // write may take fewer bytes than asked, so the loop goes on from the count written; an
        // interrupted call is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else written += static_cast<std::size_t>(n);
    }
    // The key must be on disk before any secrets are sealed with it, or a crash could leave a
    // secrets file that nothing opens.
    ok = ok && ::fsync(fd) == 0;
    // close stands first in the condition so that it runs even after a failed write.
    ok = ::close(fd) == 0 && ok;
    // A partial key file left behind would make the next O_EXCL open fail, so it is deleted.
    if (!ok) {
        ::unlink(keyFile_.c_str());
        wipe(key);
        throw SecureStorageError::of(SecureStorageError::Kind::keyCreationFailed);
    }
    std::string out(key.begin(), key.end());
    wipe(key);
    return out;
}

EncryptedFileSecretStore::Entries EncryptedFileSecretStore::loadLocked() {
    std::optional<std::string> sealed = readIfExists(secretsFile_);
    // With no secrets file the key is not looked at, and an existing key stays for the next save.
    if (!sealed) return {};
    ensureOwnerOnlyFile(secretsFile_);
    std::optional<std::string> key = readKeyLocked();
    if (!key) {
        moveAsideLocked(secretsFile_, "the secure storage key is missing");
        return {};
    }

    crypto::Bytes plain;
    // The prefix is tested first: a file shorter than it fails there, before substr could be asked
    // to start past the end.
    const bool opened = sealed->starts_with(kMagic) &&
                        crypto::open(bytesOf(*key), bytesOf(std::string_view(*sealed).substr(kMagic.size())), plain);
    wipe(*key);
    if (!opened) {
        moveAsideLocked(secretsFile_, "the secrets file could not be decrypted");
        return {};
    }

    Entries entries;
    bool readable = true;
    try {
        const auto json = nlohmann::json::parse(plain.begin(), plain.end());
        // at and get throw on a missing field or a wrong type, and the catch below treats both
        // like text that is not JSON.
        for (const auto& entry : json.at("entries")) {
            auto secret = base64Decode(entry.at("secret").get<std::string>());
            if (!secret) {
                readable = false;
                break;
            }
            entries[{entry.at("service").get<std::string>(), entry.at("account").get<std::string>()}] =
                std::move(*secret);
        }
    } catch (const nlohmann::json::exception&) {
        readable = false;
    }
    wipe(plain);
    // One bad entry rejects the whole file. Returning the entries read so far would let the next
    // set save that partial list over the full one.
    if (!readable) {
        for (auto& [name, secret] : entries) wipe(secret);
        moveAsideLocked(secretsFile_, "the secrets file holds no readable secrets");
        return {};
    }
    return entries;
}

void EncryptedFileSecretStore::saveLocked(const Entries& entries) {
    std::optional<std::string> key = readKeyLocked();
    // Reached on the first write, or after a damaged key was moved aside.
    if (!key) key = createKeyLocked();

    nlohmann::json list = nlohmann::json::array();
    for (const auto& [name, secret] : entries)
        list.push_back({{"service", name.first}, {"account", name.second}, {"secret", crypto::encodeBase64(secret)}});
    std::string plain = nlohmann::json{{"version", 1}, {"entries", std::move(list)}}.dump();

    std::string contents(kMagic);
    try {
        const crypto::Bytes sealed = crypto::seal(bytesOf(*key), bytesOf(plain));
        contents.append(sealed.begin(), sealed.end());
    } catch (const std::exception&) {
        wipe(plain);
        wipe(*key);
        throw SecureStorageError::of(SecureStorageError::Kind::encryptionFailed);
    }
    // From here on only the prefix and the encrypted bytes are needed, so the plain text and key
    // are cleared before any file work that may throw.
    wipe(plain);
    wipe(*key);

    ensureOwnerOnlyFolder(secretsFile_.parent_path());
    try {
        writeFileAtomically(secretsFile_, contents);
    } catch (const fs::filesystem_error& error) {
        throw fileError(error.code(), "Cannot write the secure storage file");
    }
}

}  // namespace ombrel::platform
