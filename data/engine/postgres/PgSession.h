#pragma once

#include "data/errors/Errors.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

namespace apteka::engine::pg {

// A statement the server refused, or a connection that failed: the server's own reason in
// one line. `sqlstate` is empty when the connection itself failed.
class ServerError : public DatabaseError {
public:
    [[gnu::always_inline]] ServerError(QString message, QString sqlstate, QString constraint)
        : DatabaseError(std::move(message)), sqlstate_(std::move(sqlstate)),
          constraint_(std::move(constraint)) {}
    const QString& sqlstate() const { return sqlstate_; }
    // The constraint a violation names, if any.
    const QString& constraint() const { return constraint_; }
    bool isUniqueViolation() const { return sqlstate_ == QLatin1String("23505"); }
    bool isLockTimeout() const { return sqlstate_ == QLatin1String("55P03"); }

private:
    QString sqlstate_;
    QString constraint_;
};

// The server could not be reached: "Cannot connect to URI: reason", the URI without its
// secrets, the reason in one line.
class ConnectionError : public ServerError {
public:
    [[gnu::always_inline]] explicit ConnectionError(QString message)
        : ServerError(std::move(message), QString(), QString()) {}
};

// Values bound to $1, $2, ... in text form; a null is a missing value.
class Params {
public:
    Params() = default;
    Params& add(std::optional<QByteArray> value);
    Params& add(const QString& text) { return add(std::optional(text.toUtf8())); }
    Params& add(qint64 number) { return add(std::optional(QByteArray::number(number))); }
    Params& addNull() { return add(std::optional<QByteArray>()); }

    int count() const { return static_cast<int>(values_.size()); }
    // Pointers into this object, valid while it lives unchanged.
    std::vector<const char*> pointers() const;
    std::vector<int> lengths() const;

private:
    std::vector<std::optional<QByteArray>> values_;
};

// One result; rows as text, or as the binary form when asked for.
class Result {
public:
    explicit Result(pg_result* result) : result_(result) {}
    ~Result();
    Result(Result&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}
    Result& operator=(Result&&) = delete;
    Result(const Result&) = delete;

    int rows() const;
    bool isNull(int row, int column) const;
    const char* data(int row, int column) const;
    int length(int row, int column) const;
    QString text(int row, int column) const;
    qint64 number(int row, int column) const;
    bool flag(int row, int column) const;

private:
    pg_result* result_;
};

// One connection to the server named by a libpq connection URI. Statements run one at a
// time on it; the record locks it holds are the session's advisory locks, gone with it.
class Session {
public:
    // Connects at once; raises ConnectionError.
    explicit Session(QString uri);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The URI as messages show it: without its secrets.
    const QString& uri() const { return shownUri_; }
    // False once libpq knows the connection to be lost.
    bool isConnected() const;

    // A connection lost since (the server restarted or ended the session, a network failure)
    // is made again, before a unit of work only, and the record locks held are taken again:
    // inside a transaction its loss is raised, since the work done in it is gone. A closed
    // socket is seen here, without a round trip.
    void ensureConnected();
    // After a statement failed outside a transaction: when it was the connection that went,
    // connects again (raising ConnectionError) and returns true, so that the work is tried
    // once more.
    bool reconnectAfterLoss();

    // One statement; its parameters are never part of the SQL text.
    Result exec(const QString& sql, const Params& params = {}, bool binary = false);
    // Streams the rows of a `COPY (...) TO STDOUT (FORMAT binary)`: `row` gets each
    // message of the binary form as it comes.
    void copyOut(const QString& sql, const std::function<void(const char*, int)>& row);
    // Runs a `COPY ... FROM STDIN`: `next` puts the next chunk of the text form into its
    // argument and returns false when there is no more. What the server finds wrong with the
    // rows is raised at the end; an error raised by `next` cancels the copy.
    void copyIn(const QString& sql, const std::function<bool(QByteArray*)>& next);

    // Other connections to the same server, for reading parts of a large table beside this
    // one (PgPartedCopy.h): made when first needed, then kept, idle, for the next reading.
    std::vector<std::unique_ptr<Session>>& helpers() { return helpers_; }
    std::unique_ptr<Session> connectAnother() const { return std::make_unique<Session>(uri_); }

    // Record locks: (table key, row id), held by this session.
    bool holds(std::pair<int32_t, int32_t> key) const { return held_.count(key) != 0; }
    void noteHeld(std::pair<int32_t, int32_t> key) { held_.insert(key); }
    void noteReleased(std::pair<int32_t, int32_t> key) { held_.erase(key); }

private:
    void connect();
    // Whatever the server sent meanwhile is read: a session it ended shows as lost then.
    bool alive();
    ConnectionError connectionError() const;
    [[noreturn]] void failStatement(pg_result* result) const;
    void startCopy(const QString& sql, int expectedStatus);
    // Takes every result left of a statement; raises the first failure among them.
    void finishResults();

    QString uri_;
    QString shownUri_;
    pg_conn* conn_ = nullptr;
    std::set<std::pair<int32_t, int32_t>> held_;
    std::vector<std::unique_ptr<Session>> helpers_;
    // Transactions open on it, the outermost first.
    int openTransactions_ = 0;
    friend class Transaction;
};

// One write: BEGIN now, ROLLBACK unless committed. Inside another transaction it is a
// savepoint of that one: its commit keeps its work for the outer one to commit, and its
// failure takes back only what it did.
class Transaction {
public:
    // A Snapshot reads only, and each of its statements sees what the first one saw (unless
    // it is a savepoint: then the outer transaction decides).
    enum class Kind { Write, Snapshot };
    explicit Transaction(Session& session, Kind kind = Kind::Write);
    // False for a savepoint.
    bool outermost() const { return depth_ == 0; }
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Session& session_;
    int depth_;
    bool done_ = false;
};

// An SQL identifier in double quotes, any quote inside doubled.
QString quoted(QString name);

// Whether `target` names a server (a postgresql:// or postgres:// URI) rather than a
// directory.
bool isServerUri(const QString& target);
// The URI (or key=value string) without a password or sslpassword, for messages.
QString withoutSecrets(const QString& uri);
// Raises DatabaseError when the URI cannot be used: not a valid URI, or one that holds a
// password (passwords belong in ~/.pgpass or PGPASSWORD, never in the alias registry).
void checkServerUri(const QString& uri);

} // namespace apteka::engine::pg
