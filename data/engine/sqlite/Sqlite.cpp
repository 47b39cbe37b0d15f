#include "data/engine/sqlite/Sqlite.h"

#include "data/engine/rows/Utf8Text.h"
#include "data/errors/Errors.h"

#include <QFile>

#include <chrono>
#include <thread>

namespace apteka::engine::sqlite {

namespace {

// Long enough for the other workstations' short writes to end, even on a busy machine.
constexpr std::chrono::milliseconds kBusyTimeout(5000);
// SQLite's own timeout tries ever more seldom, at last every 100 ms: under heavy booking the
// file is nearly always inside some clerk's commit, and a workstation starting then rarely hit
// a gap between two of them before its time was up. Trying as often as this finds one within
// a few commits, for readers and writers alike.
constexpr std::chrono::milliseconds kBusyTry(1);

int waitWhileBusy(void*, int tries) {
    // A wait runs inside one call on one connection, so the thread's own start is the wait's.
    thread_local std::chrono::steady_clock::time_point since;
    const auto now = std::chrono::steady_clock::now();
    if (tries == 0)
        since = now;
    if (now - since >= kBusyTimeout)
        return 0;
    std::this_thread::sleep_for(kBusyTry);
    return 1;
}

[[noreturn]] void raise(Failure kind, const QString& message) {
    if (kind == Failure::Database) {
        throw DatabaseError(message);
    }
    throw FileError(message);
}

} // namespace

bool isBusy(int rc) {
    return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
}

QString sqliteMessage(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

QString lockedMessage(const QString& path) {
    return QStringLiteral("Table file '%1' is locked by another process").arg(path);
}

QString notTableFile(const QString& path, const QString& reason) {
    return QStringLiteral("'%1' is not a table file: %2").arg(path, reason);
}

void fail(sqlite3* db, int rc, Failure kind, const QString& path) {
    if (isBusy(rc)) {
        raise(kind, lockedMessage(path));
    }
    if ((rc & 0xff) == SQLITE_NOTADB) {
        raise(kind, notTableFile(path, QStringLiteral("it is not an SQLite database")));
    }
    if ((rc & 0xff) == SQLITE_CORRUPT) {
        raise(kind,
              QStringLiteral("Table file '%1' is damaged (truncated or overwritten)").arg(path));
    }
    const char* what = kind == Failure::File     ? "Cannot read table file '%1': %2"
                       : kind == Failure::Create ? "Cannot create table file '%1': %2"
                                                 : "Cannot write table file '%1': %2";
    raise(kind, QString::fromLatin1(what).arg(path, sqliteMessage(db)));
}

QString quoted(QString name) {
    name.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + name + QLatin1Char('"');
}

Connection connect(const QString& path, Failure kind, Busy busy) {
    // SQLite counts the memory it takes under one lock of the whole process, which the parts of
    // a reading, each on its thread, would queue for; nothing here reads the count. It can be
    // left out only before SQLite starts, which the first connection does; later it is refused,
    // and nothing else changes.
    [[maybe_unused]] static const int uncounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3* handle = nullptr;
    // Never SQLITE_OPEN_CREATE: opening must not make a file appear. One connection is
    // used by one thread at a time, so SQLite's own mutexes are left out.
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    Connection db(handle);
    if (rc != SQLITE_OK) {
        const QString message =
            db ? sqliteMessage(db.get()) : QString::fromLatin1(sqlite3_errstr(rc));
        const char* what = kind == Failure::Create ? "Cannot create table file '%1': %2"
                                                   : "Cannot open table file '%1': %2";
        throw FileError(QString::fromLatin1(what).arg(path, message));
    }
    if (busy == Busy::Wait) {
        sqlite3_busy_handler(db.get(), waitWhileBusy, nullptr);
    }
    // The writes tell a duplicate key from other failures by the extended code.
    sqlite3_extended_result_codes(db.get(), 1);
    // The file may come from anywhere: its triggers and views get no functions or virtual
    // tables that are not known to be harmless, and no statement may corrupt the file.
    int defensive = 0;
    if (sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive) != SQLITE_OK ||
        defensive != 1) {
        throw FileError(
            QStringLiteral("Cannot open table file '%1': SQLite does not take defensive mode")
                .arg(path));
    }
    exec(db.get(), QStringLiteral("PRAGMA trusted_schema=OFF"), kind, path);
    // The journal's delete is the commit: EXTRA syncs the directory after it, or a power
    // loss could bring the journal back and roll a returned write back.
    exec(db.get(), QStringLiteral("PRAGMA synchronous=EXTRA"), kind, path);
    return db;
}

Statement::Statement(sqlite3* db, const QString& sql, Failure kind, QString path)
    : db_(db), kind_(kind), path_(std::move(path)) {
    const QByteArray text = sql.toUtf8();
    const int rc =
        sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        fail(rc);
    }
}

void Statement::bindText(int position, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(stmt_, position, utf8.constData(), static_cast<int>(utf8.size()),
                      SQLITE_TRANSIENT);
}

QString Statement::textAt(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return decodedText({text, size_t(sqlite3_column_bytes(stmt_, column))});
}

void exec(sqlite3* db, const QString& sql, Failure kind, const QString& path) {
    Statement(db, sql, kind, path).run();
}

Transaction::Transaction(sqlite3* db, Kind kind, Failure failure, QString path, bool* abandoned)
    : db_(db), failure_(failure), path_(std::move(path)), abandoned_(abandoned) {
    exec(db_, kind == Kind::Write ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"),
         failure_, path_);
}

Transaction::~Transaction() {
    if (!done_) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        if (abandoned_)
            *abandoned_ = true;
    }
}

void Transaction::commit() {
    exec(db_, QStringLiteral("COMMIT"), failure_, path_);
    done_ = true;
}

} // namespace apteka::engine::sqlite
