#pragma once

namespace ombrel::db {

/// The main thread runs no SQL: it would wait for the write lock behind the store's
/// saves and for the disk. `DatabaseManager::guardMainThread` makes every statement
/// prepared or run on the main thread a fault (an abort in debug builds; counted and
/// logged once per statement text otherwise) unless one of these scopes is open on it.
///
/// The allow-list, each entry to go when its reads move off the main thread: empty
/// (the position cache's misses are read on its own thread). Add nothing here: move
/// the read instead.
class MainThreadSqlAllowance {
public:
    MainThreadSqlAllowance();
    ~MainThreadSqlAllowance();
    MainThreadSqlAllowance(const MainThreadSqlAllowance&);
    MainThreadSqlAllowance& operator=(const MainThreadSqlAllowance&) { return *this; }

    /// True while a scope is open on the calling thread.
    static bool active();
};

}  // namespace ombrel::db
