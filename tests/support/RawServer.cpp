#include "tests/support/RawServer.h"

#include "data/engine/postgres/PgSession.h"

namespace apteka::test {

RawServer::RawServer(const QString& uri) : session_(std::make_unique<engine::pg::Session>(uri)) {}

RawServer::~RawServer() = default;

void RawServer::exec(const QString& sql) {
    session_->exec(sql);
}

QStringList RawServer::column(const QString& sql) {
    const engine::pg::Result result = session_->exec(sql);
    QStringList values;
    for (int row = 0; row < result.rows(); ++row) {
        values << result.text(row, 0);
    }
    return values;
}

QString RawServer::quoted(const QString& name) {
    return engine::pg::quoted(name);
}

} // namespace apteka::test
