#include "data/engine/postgres/PgSession.h"

#include <libpq-fe.h>
#include <utility>

#include <memory>

namespace apteka::engine::pg {

namespace {

// Writes wait this long for a row another session holds in its (short) transaction.
constexpr char kLockTimeout[] = "SET lock_timeout = '2s'";

QString oneLine(const char* text) {
    return QString::fromUtf8(text).simplified();
}

ServerError statementError(PGconn* conn, PGresult* result) {
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char* constraint = result ? PQresultErrorField(result, PG_DIAG_CONSTRAINT_NAME) : nullptr;
    // Without a primary message the connection itself failed: libpq's first line tells why
    // (the server's own reason when it ended the connection), the rest is general advice.
    const QString lost = QString::fromUtf8(PQerrorMessage(conn)).trimmed().section('\n', 0, 0);
    return ServerError(primary ? oneLine(primary) : lost.simplified(),
                       state ? QString::fromLatin1(state) : QString(),
                       constraint ? QString::fromUtf8(constraint) : QString());
}

} // namespace

Params& Params::add(std::optional<QByteArray> value) {
    values_.push_back(std::move(value));
    return *this;
}

std::vector<const char*> Params::pointers() const {
    std::vector<const char*> result;
    for (const std::optional<QByteArray>& value : values_) {
        result.push_back(value ? value->constData() : nullptr);
    }
    return result;
}

std::vector<int> Params::lengths() const {
    std::vector<int> result;
    for (const std::optional<QByteArray>& value : values_) {
        result.push_back(value ? static_cast<int>(value->size()) : 0);
    }
    return result;
}

Result::~Result() {
    PQclear(result_);
}

int Result::rows() const {
    return PQntuples(result_);
}

bool Result::isNull(int row, int column) const {
    return PQgetisnull(result_, row, column) != 0;
}

const char* Result::data(int row, int column) const {
    return PQgetvalue(result_, row, column);
}

int Result::length(int row, int column) const {
    return PQgetlength(result_, row, column);
}

QString Result::text(int row, int column) const {
    return QString::fromUtf8(data(row, column), length(row, column));
}

qint64 Result::number(int row, int column) const {
    return QByteArray(data(row, column), length(row, column)).toLongLong();
}

bool Result::flag(int row, int column) const {
    return !isNull(row, column) && data(row, column)[0] == 't';
}

Session::Session(QString uri) : uri_(std::move(uri)) {
    checkServerUri(uri_);
    connect();
}

Session::~Session() {
    PQfinish(conn_);
}

void Session::connect() {
    PQfinish(conn_);
    held_.clear();
    const QByteArray uri = uri_.toUtf8();
    // The URI may set its own timeout and name; the encoding is the program's.
    const char* keywords[] = {"connect_timeout", "fallback_application_name", "dbname",
                              "client_encoding", nullptr};
    const char* values[] = {"10", "apteka", uri.constData(), "UTF8", nullptr};
    conn_ = PQconnectdbParams(keywords, values, 1);
    if (PQstatus(conn_) != CONNECTION_OK) {
        // The refused connection goes now: a constructor that throws has no destructor.
        const ConnectionError error = connectionError();
        PQfinish(std::exchange(conn_, nullptr));
        throw error;
    }
    // Notices ("relation already exists, skipping") are no business of the user's.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    exec(QString::fromLatin1(kLockTimeout));
}

ConnectionError Session::connectionError() const {
    return ConnectionError(
        QStringLiteral("Cannot connect to %1: %2")
            .arg(uri_, oneLine(conn_ ? PQerrorMessage(conn_) : "out of memory")));
}

bool Session::isConnected() const {
    return PQstatus(conn_) == CONNECTION_OK;
}

void Session::ensureConnected() {
    if (PQstatus(conn_) != CONNECTION_OK) {
        if (openTransactions_ > 0) {
            throw connectionError();
        }
        connect();
    }
}

void Session::failStatement(PGresult* result) const {
    ServerError error = statementError(conn_, result);
    PQclear(result);
    throw error;
}

Result Session::exec(const QString& sql, const Params& params, bool binary) {
    const QByteArray text = sql.toUtf8();
    const std::vector<const char*> values = params.pointers();
    const std::vector<int> lengths = params.lengths();
    PGresult* result = PQexecParams(conn_, text.constData(), params.count(), nullptr, values.data(),
                                    lengths.data(), nullptr, binary ? 1 : 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        failStatement(result);
    }
    return Result(result);
}

void Session::startCopy(const QString& sql, int expectedStatus) {
    PGresult* result = PQexec(conn_, sql.toUtf8().constData());
    if (PQresultStatus(result) != expectedStatus) {
        failStatement(result);
    }
    PQclear(result);
}

void Session::finishResults() {
    std::optional<ServerError> failure;
    while (PGresult* result = PQgetResult(conn_)) {
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && !failure) {
            failure = statementError(conn_, result);
        }
        PQclear(result);
        if (PQstatus(conn_) != CONNECTION_OK) {
            break;
        }
    }
    if (failure) {
        throw *failure;
    }
}

void Session::copyOut(const QString& sql, const std::function<void(const char*, int)>& row) {
    startCopy(sql, PGRES_COPY_OUT);
    char* data = nullptr;
    int length = 0;
    try {
        while ((length = PQgetCopyData(conn_, &data, 0)) > 0) {
            const std::unique_ptr<char, void (*)(void*)> owned(data, PQfreemem);
            row(data, length);
        }
    } catch (...) {
        // The rest of the rows still come; the connection is usable again after them.
        while ((length = PQgetCopyData(conn_, &data, 0)) > 0) {
            PQfreemem(data);
        }
        try {
            finishResults();
        } catch (const Error&) {
        }
        throw;
    }
    if (length == -2) {
        throw statementError(conn_, nullptr);
    }
    finishResults();
}

void Session::copyIn(const QString& sql, const std::function<bool(QByteArray*)>& next) {
    startCopy(sql, PGRES_COPY_IN);
    QByteArray chunk;
    try {
        while (next(&chunk)) {
            if (PQputCopyData(conn_, chunk.constData(), static_cast<int>(chunk.size())) != 1) {
                throw statementError(conn_, nullptr);
            }
        }
    } catch (...) {
        PQputCopyEnd(conn_, "cancelled by the program");
        try {
            finishResults();
        } catch (const Error&) {
        }
        throw;
    }
    if (PQputCopyEnd(conn_, nullptr) != 1) {
        throw statementError(conn_, nullptr);
    }
    finishResults();
}

namespace {

QString savepoint(int depth) {
    return QStringLiteral("apteka_%1").arg(depth);
}

} // namespace

Transaction::Transaction(Session& session) : session_(session), depth_(session.openTransactions_) {
    session_.ensureConnected();
    session_.exec(depth_ == 0 ? QStringLiteral("BEGIN")
                              : QStringLiteral("SAVEPOINT ") + savepoint(depth_));
    ++session_.openTransactions_;
}

Transaction::~Transaction() {
    --session_.openTransactions_;
    if (!done_) {
        try {
            session_.exec(depth_ == 0
                              ? QStringLiteral("ROLLBACK")
                              : QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepoint(depth_));
        } catch (const Error&) {
            // A lost connection has rolled back already.
        }
    }
}

void Transaction::commit() {
    session_.exec(depth_ == 0 ? QStringLiteral("COMMIT")
                              : QStringLiteral("RELEASE SAVEPOINT ") + savepoint(depth_));
    done_ = true;
}

QString quoted(QString name) {
    name.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + name + QLatin1Char('"');
}

bool isServerUri(const QString& target) {
    return target.startsWith(QLatin1String("postgresql://")) ||
           target.startsWith(QLatin1String("postgres://"));
}

void checkServerUri(const QString& uri) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.toUtf8().constData(), &error);
    if (!options) {
        const QString reason = error ? oneLine(error) : QStringLiteral("out of memory");
        PQfreemem(error);
        // The URI itself is left out: it may hold a password.
        throw DatabaseError(QStringLiteral("Not a valid PostgreSQL URI: %1").arg(reason));
    }
    bool hasPassword = false;
    for (const PQconninfoOption* option = options; option->keyword; ++option) {
        if (qstrcmp(option->keyword, "password") == 0 && option->val && option->val[0]) {
            hasPassword = true;
        }
    }
    PQconninfoFree(options);
    if (hasPassword) {
        throw DatabaseError(QStringLiteral(
            "A PostgreSQL URI with a password is refused: passwords are never stored with an "
            "alias. Leave it out of the URI and give it in ~/.pgpass (or the file PGPASSFILE "
            "names), or in the PGPASSWORD variable"));
    }
}

} // namespace apteka::engine::pg
