#include "tests/support/TestDatabase.h"

#include "data/errors/Errors.h"
#include "tests/support/RawServer.h"

#include <QRandomGenerator>

namespace apteka::test {

QString TestDatabase::clusterUri() {
    QString uri = qEnvironmentVariable("APTEKA_TEST_PG");
    if (uri.isEmpty()) {
        throw Error(QStringLiteral("APTEKA_TEST_PG names no test cluster (ctest starts one "
                                   "for the tests on PostgreSQL)"));
    }
    return uri;
}

QString TestDatabase::withDatabase(const QString& uri, const QString& database) {
    const qsizetype authority = uri.indexOf(QLatin1String("://")) + 3;
    const qsizetype query = uri.indexOf(QLatin1Char('?'), authority);
    const qsizetype end = query < 0 ? uri.size() : query;
    const qsizetype slash = uri.indexOf(QLatin1Char('/'), authority);
    if (slash < 0 || slash > end) {
        return uri.left(end) + QLatin1Char('/') + database + uri.mid(end);
    }
    return uri.left(slash + 1) + database + uri.mid(end);
}

TestDatabase::TestDatabase()
    : name_(QStringLiteral("apteka_test_%1")
                .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))),
      uri_(withDatabase(clusterUri(), name_)) {
    RawServer(clusterUri())
        .exec(QStringLiteral("CREATE DATABASE %1").arg(RawServer::quoted(name_)));
}

TestDatabase::~TestDatabase() {
    try {
        RawServer(clusterUri())
            .exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)")
                      .arg(RawServer::quoted(name_)));
    } catch (const Error&) {
        // The cluster goes as a whole after the tests.
    }
}

} // namespace apteka::test
