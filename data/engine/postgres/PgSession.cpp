#include "data/engine/postgres/PgSession.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <libpq-fe.h>
#include <poll.h>
#include <utility>

#include <memory>

namespace apteka::engine::pg {

namespace {

// Writes wait this long for a row another session holds in its (short) transaction.
constexpr char kLockTimeout[] = "SET lock_timeout = '2s'";

QString oneLine(const char* text) {
    return QString::fromUtf8(text).simplified();
}

// libpq's text of a failed or lost connection in one line: without its advice (the indented
// lines), the server's details (later lines that begin with a severity) and the severity
// ("FATAL:  ", in the server's language) before the server's reason.
QString connectionReason(const char* text) {
    static const QRegularExpression severity(QStringLiteral("(^|: )\\S+:  "));
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    QStringList reasons;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.trimmed().isEmpty() || line[0].isSpace() ||
            (i > 0 && severity.match(line).capturedStart() == 0)) {
            continue;
        }
        reasons << line.replace(severity, QStringLiteral("\\1")).simplified();
    }
    return reasons.isEmpty() ? oneLine(text) : reasons.join(QStringLiteral("; "));
}

ServerError statementError(PGconn* conn, PGresult* result) {
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char* constraint = result ? PQresultErrorField(result, PG_DIAG_CONSTRAINT_NAME) : nullptr;
    // Without a primary message the connection itself failed.
    return ServerError(primary ? oneLine(primary) : connectionReason(PQerrorMessage(conn)),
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

Session::Session(QString uri) : uri_(std::move(uri)), shownUri_(withoutSecrets(uri_)) {
    checkServerUri(uri_);
    connect();
}

Session::~Session() {
    PQfinish(conn_);
}

void Session::connect() {
    PQfinish(std::exchange(conn_, nullptr));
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
    // The record locks went with the old session: each is taken again, unless another
    // session has it now. One not tried yet (the connection went again) stays for the next.
    for (const std::pair<int32_t, int32_t>& key : std::set(held_)) {
        if (!exec(QStringLiteral("SELECT pg_try_advisory_lock($1::int4, $2::int4)"),
                  Params().add(qint64(key.first)).add(qint64(key.second)))
                 .flag(0, 0)) {
            held_.erase(key);
        }
    }
}

ConnectionError Session::connectionError() const {
    return ConnectionError(
        QStringLiteral("Cannot connect to %1: %2")
            .arg(shownUri_, connectionReason(conn_ ? PQerrorMessage(conn_) : "out of memory")));
}

bool Session::isConnected() const {
    return PQstatus(conn_) == CONNECTION_OK;
}

// A poll of the socket costs no round trip; a session the server ended has sent its reason
// and closed its end, which reading then shows. A peer gone without a word is not seen
// here: the statement meets it, and a read is tried again (reconnectAfterLoss).
bool Session::alive() {
    if (PQstatus(conn_) != CONNECTION_OK) {
        return false;
    }
    pollfd socket{PQsocket(conn_), POLLIN, 0};
    while (poll(&socket, 1, 0) > 0) {
        if (PQconsumeInput(conn_) == 0) {
            return false;
        }
        // What came is taken now, not as the next statement's answer.
        PQisBusy(conn_);
        socket.revents = 0;
    }
    return PQstatus(conn_) == CONNECTION_OK;
}

void Session::ensureConnected() {
    if (alive()) {
        return;
    }
    if (openTransactions_ > 0) {
        throw connectionError();
    }
    connect();
}

bool Session::reconnectAfterLoss() {
    if (openTransactions_ > 0 || isConnected()) {
        return false;
    }
    connect();
    return true;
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

Transaction::Transaction(Session& session, Kind kind)
    : session_(session), depth_(session.openTransactions_) {
    session_.ensureConnected();
    const QString begin = kind == Kind::Snapshot
                              ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")
                              : QStringLiteral("BEGIN");
    session_.exec(depth_ == 0 ? begin : QStringLiteral("SAVEPOINT ") + savepoint(depth_));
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

QString withoutSecrets(const QString& uri) {
    static const QStringList secrets{QStringLiteral("password"), QStringLiteral("sslpassword")};
    if (!isServerUri(uri)) {
        static const QRegularExpression secret(
            QStringLiteral("\\s*\\b(ssl)?password\\s*=\\s*('([^'\\\\]|\\\\.)*'|\\S*)"));
        return QString(uri).remove(secret).trimmed();
    }
    QString shown = uri;
    // As libpq reads it: the user information ends at the first '@' before any '/'.
    const qsizetype authority = shown.indexOf(QLatin1String("://")) + 3;
    qsizetype end = authority;
    while (end < shown.size() && shown[end] != QLatin1Char('@') && shown[end] != QLatin1Char('/')) {
        ++end;
    }
    if (end < shown.size() && shown[end] == QLatin1Char('@')) {
        const qsizetype colon = shown.indexOf(QLatin1Char(':'), authority);
        if (colon >= 0 && colon < end) {
            shown.remove(colon, end - colon);
        }
    }
    const qsizetype query = shown.indexOf(QLatin1Char('?'), authority);
    if (query < 0) {
        return shown;
    }
    QStringList kept;
    for (const QString& parameter : shown.mid(query + 1).split(QLatin1Char('&'))) {
        const QString name = QUrl::fromPercentEncoding(parameter.section('=', 0, 0).toUtf8());
        if (!secrets.contains(name)) {
            kept << parameter;
        }
    }
    shown.truncate(kept.isEmpty() ? query : query + 1);
    return shown + kept.join(QLatin1Char('&'));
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
    // A password given as user:password@ is parsed into the password option too.
    bool hasSecret = false;
    for (const PQconninfoOption* option = options; option->keyword; ++option) {
        if ((qstrcmp(option->keyword, "password") == 0 ||
             qstrcmp(option->keyword, "sslpassword") == 0) &&
            option->val && option->val[0]) {
            hasSecret = true;
        }
    }
    PQconninfoFree(options);
    if (hasSecret) {
        throw DatabaseError(QStringLiteral(
            "A PostgreSQL URI with a password is refused: passwords are never stored with an "
            "alias. Leave it out of the URI and give it in ~/.pgpass (or the file PGPASSFILE "
            "names), or in the PGPASSWORD variable; a client key's password (sslpassword) "
            "belongs in the key's own protection, not in the URI"));
    }
}

} // namespace apteka::engine::pg
