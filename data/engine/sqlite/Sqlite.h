#pragma once

// The table-file engine's own access to SQLite: connection, statement, transaction and
// the errors they raise. Included inside data/engine only.

#include <QString>
#include <string_view>

#include <sqlite3.h>

#include <memory>

namespace apteka::engine::sqlite {

// What a failing statement was doing: reading (or opening), creating, or writing rows.
// Reading and creating raise FileError, writing DatabaseError.
enum class Failure { File, Create, Database };

bool isBusy(int rc);
QString sqliteMessage(sqlite3* db);
QString lockedMessage(const QString& path);
QString notTableFile(const QString& path, const QString& reason);
// Raises the error for SQLite's result code: a locked, foreign or damaged file is told
// apart from any other failure.
[[noreturn]] void fail(sqlite3* db, int rc, Failure kind, const QString& path);

// An identifier for SQL text, in double quotes.
QString quoted(QString name);

struct CloseConnection {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

// Whether a connection waits for another's lock to go (up to a timeout) or fails at once.
enum class Busy { Wait, Refuse };

// Opens the existing file at `path` for reading and writing, never creating one, set up
// as every write relies on (extra sync, extended result codes, with Busy::Wait a busy
// timeout). A failure raises FileError: "Cannot open" for Failure::File, "Cannot create" for
// Failure::Create.
Connection connect(const QString& path, Failure kind, Busy busy = Busy::Wait);

// One prepared statement, finalized when it goes. Failures raise as `kind` says.
class Statement {
public:
    Statement(sqlite3* db, const QString& sql, Failure kind, QString path);
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // SQLite's result code, for the caller to tell its failures apart.
    int step() { return sqlite3_step(stmt_); }
    // Steps to the next row: false at the end, raises on a failure.
    bool next() {
        const int rc = step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            fail(rc);
        }
        return rc == SQLITE_ROW;
    }
    // Runs a statement that returns no rows.
    void run() { next(); }
    // Ready to run again with new bindings.
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    [[noreturn]] void fail(int rc) const { sqlite::fail(db_, rc, kind_, path_); }

    void bindNull(int position) { sqlite3_bind_null(stmt_, position); }
    void bindInteger(int position, qint64 value) { sqlite3_bind_int64(stmt_, position, value); }
    void bindReal(int position, double value) { sqlite3_bind_double(stmt_, position, value); }
    void bindText(int position, const QString& text);

    bool isNullAt(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    qint64 integerAt(int column) const { return sqlite3_column_int64(stmt_, column); }
    QString textAt(int column) const;
    // The column's bytes as text, valid until the statement steps again.
    std::string_view bytesAt(int column) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return {text ? text : "", size_t(sqlite3_column_bytes(stmt_, column))};
    }
    sqlite3_value* valueAt(int column) const { return sqlite3_column_value(stmt_, column); }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    Failure kind_;
    QString path_;
};

// Runs one statement that returns no rows.
void exec(sqlite3* db, const QString& sql, Failure kind, const QString& path);

// A transaction; without commit() it rolls back when it goes. A read transaction is one
// snapshot for several statements and is simply left to end. A write takes the write lock
// at once (BEGIN IMMEDIATE), so that a busy file fails before anything is read. One that
// ends without its commit sets `*abandoned` when given.
class Transaction {
public:
    enum class Kind { Read, Write };
    Transaction(sqlite3* db, Kind kind, Failure failure, QString path, bool* abandoned = nullptr);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    sqlite3* db_;
    Failure failure_;
    QString path_;
    bool* abandoned_;
    bool done_ = false;
};

} // namespace apteka::engine::sqlite
