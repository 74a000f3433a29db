/*
 * Puts a thin layer between SQLite and its default file system. The constructor copies the
 * default's table, points its calls at forwarders and registers the copy as the new default. From
 * then on `open` wraps each file in a `File` header and gives it the shared `methods_` table,
 * whose calls find the real file behind the header. Only `write` consults the full flag. Both
 * tables live inside the object, so it has to outlive every file opened through it.
 */
#include "Support/FullDiskVfs.h"

#include <stdexcept>

namespace ombrel::test {

/// One open file: the replaced file system's own file follows this header in the same
/// allocation (SQLite allocates `szOsFile` bytes).
struct FullDiskVfs::File {
    // Must stay the first member: SQLite passes a pointer to it, which is cast back to `File`.
    sqlite3_file base;
    // File calls receive only the file, so this is how `write` reaches the full flag and the
    // counter.
    FullDiskVfs* owner;
};

// Forwarders pass on this pointer rather than the one they received, because the real file system
// may keep data of its own in `pAppData`.
sqlite3_vfs* FullDiskVfs::realVfs(sqlite3_vfs* vfs) { return static_cast<FullDiskVfs*>(vfs->pAppData)->real_; }

// The real file begins one `File` past the start of the allocation.
sqlite3_file* FullDiskVfs::real(sqlite3_file* file) { return reinterpret_cast<sqlite3_file*>(reinterpret_cast<File*>(file) + 1); }

FullDiskVfs::FullDiskVfs() {
    real_ = sqlite3_vfs_find(nullptr);
    if (!real_) throw std::runtime_error("no default SQLite file system");
    // Starting from a copy keeps the version, the path limit and whatever is not replaced below
    // equal to the real file system's.
    vfs_ = *real_;
    // Room for both parts: with a 16-byte header and a real file of 120 bytes, SQLite allocates
    // 136 and the real file starts at byte 16.
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    // A name of its own leaves the real file system reachable under its old name.
    vfs_.zName = "ombrel-full-disk";
    // The copied link belongs to the real entry's place in SQLite's list; registration sets this
    // one.
    vfs_.pNext = nullptr;
    // The replaced file system's calls get their own vfs.
    vfs_.pAppData = this;
    vfs_.xOpen = &FullDiskVfs::open;
    vfs_.xDelete = [](sqlite3_vfs* v, const char* name, int syncDir) { return realVfs(v)->xDelete(realVfs(v), name, syncDir); };
    vfs_.xAccess = [](sqlite3_vfs* v, const char* name, int flags, int* out) {
        return realVfs(v)->xAccess(realVfs(v), name, flags, out);
    };
    vfs_.xFullPathname = [](sqlite3_vfs* v, const char* name, int size, char* out) {
        return realVfs(v)->xFullPathname(realVfs(v), name, size, out);
    };
    vfs_.xDlOpen = [](sqlite3_vfs* v, const char* name) { return realVfs(v)->xDlOpen(realVfs(v), name); };
    vfs_.xDlError = [](sqlite3_vfs* v, int size, char* out) { realVfs(v)->xDlError(realVfs(v), size, out); };
    vfs_.xDlSym = [](sqlite3_vfs* v, void* handle, const char* symbol) { return realVfs(v)->xDlSym(realVfs(v), handle, symbol); };
    vfs_.xDlClose = [](sqlite3_vfs* v, void* handle) { realVfs(v)->xDlClose(realVfs(v), handle); };
    vfs_.xRandomness = [](sqlite3_vfs* v, int size, char* out) { return realVfs(v)->xRandomness(realVfs(v), size, out); };
    vfs_.xSleep = [](sqlite3_vfs* v, int micros) { return realVfs(v)->xSleep(realVfs(v), micros); };
    vfs_.xCurrentTime = [](sqlite3_vfs* v, double* out) { return realVfs(v)->xCurrentTime(realVfs(v), out); };
    vfs_.xGetLastError = [](sqlite3_vfs* v, int size, char* out) { return realVfs(v)->xGetLastError(realVfs(v), size, out); };
    // The table gained this call in version 2 and the system call hooks in version 3. An older
    // file system has none to forward to, and the copied version number tells SQLite not to ask.
    if (real_->iVersion >= 2)
        vfs_.xCurrentTimeInt64 = [](sqlite3_vfs* v, sqlite3_int64* out) {
            return realVfs(v)->xCurrentTimeInt64(realVfs(v), out);
        };
    if (real_->iVersion >= 3) {
        vfs_.xSetSystemCall = [](sqlite3_vfs* v, const char* name, sqlite3_syscall_ptr call) {
            return realVfs(v)->xSetSystemCall(realVfs(v), name, call);
        };
        vfs_.xGetSystemCall = [](sqlite3_vfs* v, const char* name) { return realVfs(v)->xGetSystemCall(realVfs(v), name); };
        vfs_.xNextSystemCall = [](sqlite3_vfs* v, const char* name) { return realVfs(v)->xNextSystemCall(realVfs(v), name); };
    }

    // Every file call goes to the real file's own methods, but writes.
    methods_.iVersion = 3;
    methods_.xClose = [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); };
    methods_.xRead = [](sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
        return real(f)->pMethods->xRead(real(f), out, amount, offset);
    };
    methods_.xWrite = &FullDiskVfs::write;
    // Truncating and syncing still reach the real file while the disk counts as full; just
    // `xWrite` is refused.
    methods_.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); };
    methods_.xSync = [](sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); };
    methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* out) { return real(f)->pMethods->xFileSize(real(f), out); };
    methods_.xLock = [](sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); };
    methods_.xUnlock = [](sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); };
    methods_.xCheckReservedLock = [](sqlite3_file* f, int* out) {
        return real(f)->pMethods->xCheckReservedLock(real(f), out);
    };
    methods_.xFileControl = [](sqlite3_file* f, int op, void* arg) {
        return real(f)->pMethods->xFileControl(real(f), op, arg);
    };
    methods_.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
    methods_.xDeviceCharacteristics = [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); };
    // The shared memory of a write-ahead database is changed directly through the mapped region,
    // so those changes do not pass through `write` and are never refused.
    methods_.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
        return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
    };
    methods_.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
        return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
    };
    methods_.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
    methods_.xShmUnmap = [](sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); };
    methods_.xFetch = [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
        return real(f)->pMethods->xFetch(real(f), offset, amount, out);
    };
    methods_.xUnfetch = [](sqlite3_file* f, sqlite3_int64 offset, void* page) {
        return real(f)->pMethods->xUnfetch(real(f), offset, page);
    };

    // The 1 makes it the default. SQLite keeps the address of `vfs_`, so the object must stay
    // where it is while registered.
    if (sqlite3_vfs_register(&vfs_, 1) != SQLITE_OK) throw std::runtime_error("could not register the test file system");
}

FullDiskVfs::~FullDiskVfs() {
    sqlite3_vfs_unregister(&vfs_);
    // Registering an entry that is already listed is allowed; here it makes the real file system
    // the default again.
    sqlite3_vfs_register(real_, 1);
}

int FullDiskVfs::open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* wrapped = reinterpret_cast<File*>(file);
    sqlite3_vfs* underlying = realVfs(vfs);
    wrapped->owner = static_cast<FullDiskVfs*>(vfs->pAppData);
    // The allocation may hold anything at this point. Cleared first, a real open that fails before
    // setting its methods leaves null, the wrapper then gets null too, and SQLite does not call
    // close.
    real(file)->pMethods = nullptr;
    const int rc = underlying->xOpen(underlying, name, real(file), flags, outFlags);
    // SQLite closes a file whose methods are set even when its opening failed.
    wrapped->base.pMethods = real(file)->pMethods ? &wrapped->owner->methods_ : nullptr;
    return rc;
}

int FullDiskVfs::write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    FullDiskVfs& owner = *reinterpret_cast<File*>(file)->owner;
    // Read afresh for each write, so `setFull` takes effect from the next one, even on files
    // already open. A refused write is refused whole, with no part of it stored, and each retry
    // counts again.
    if (owner.full_.load()) {
        owner.refused_.fetch_add(1);
        return SQLITE_FULL;
    }
    return real(file)->pMethods->xWrite(real(file), data, amount, offset);
}

}  // namespace ombrel::test
