#include "tests/support/TableFixture.h"

#include "data/engine/AliasRegistry.h"
#include "data/engine/OpenStorage.h"
#include "data/errors/Errors.h"
#include "data/schema/StandardTables.h"
#include "tests/support/RawConnection.h"
#include "tests/support/RawServer.h"
#include "tests/support/TestDatabase.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace apteka::test {

namespace {

QString tableOf(const QString& fileName) {
    return engine::tableNameForFile(fileName);
}

} // namespace

// Compares exactly: unset, empty or differently cased values mean table files.
bool TableFixture::onServer() {
    return qEnvironmentVariable("APTEKA_TEST_ENGINE") == QLatin1String("postgres");
}

TableFixture::PointedVariable::PointedVariable(const char* name, const QString& path)
    : name(name), old(qgetenv(name)), had(qEnvironmentVariableIsSet(name)) {
    qputenv(name, QFile::encodeName(path));
}

TableFixture::PointedVariable::~PointedVariable() {
    if (had) {
        qputenv(name, old);
    } else {
        qunsetenv(name);
    }
}

TableFixture::TableFixture(Tables tables)
    : directory_(temporary_.filePath(QStringLiteral("lekbaz"))),
      configHome_("XDG_CONFIG_HOME", temporary_.filePath(QStringLiteral("config"))),
      stateHome_("XDG_STATE_HOME", temporary_.filePath(QStringLiteral("state"))) {
    if (!temporary_.isValid() || !QDir().mkpath(directory_)) {
        throw FileError(QStringLiteral("Cannot create a temporary table directory"));
    }
    if (onServer()) {
        database_ = std::make_unique<TestDatabase>();
    }
    engine::AliasRegistry::define(QStringLiteral("lekbaz"), aliasTarget());
    if (tables == StandardTables) {
        for (const QString& fileName : schema::standardFileNames()) {
            create(fileName);
        }
    }
}

TableFixture::~TableFixture() = default;

QString TableFixture::aliasTarget() const {
    return database_ ? database_->uri() : directory_;
}

QString TableFixture::path(const QString& fileName) const {
    return QDir(directory_).filePath(fileName);
}

QString TableFixture::label(const QString& fileName) const {
    return storage()->tableLabel(fileName);
}

// A connection per call, as a program of its own: a test's child processes share none.
std::unique_ptr<engine::Storage> TableFixture::storage() const {
    return engine::openStorage(aliasTarget());
}

void TableFixture::create(const QString& fileName) {
    const std::optional<engine::TableSchema> schema = schema::standardSchema(fileName);
    if (!schema) {
        throw FileError(QStringLiteral("'%1' is not a standard table file").arg(fileName));
    }
    create(fileName, *schema);
}

void TableFixture::create(const QString& fileName, const engine::TableSchema& schema) {
    storage()->createTable({fileName, schema});
}

// The storage is a temporary that is destroyed as this returns, so the table handed out has to
// work without it.
std::unique_ptr<engine::StoredTable> TableFixture::open(const QString& fileName) const {
    return storage()->openTable(fileName);
}

bool TableFixture::exists(const QString& fileName) const {
    return !storage()->existingTables({fileName}).isEmpty();
}

void TableFixture::remove(const QString& fileName) {
    storage()->dropTable(fileName);
}

QStringList TableFixture::storedNames() const {
    if (!database_) {
        return QDir(directory_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    return RawServer(database_->uri())
        .column(QStringLiteral("SELECT tablename FROM pg_catalog.pg_tables WHERE schemaname = "
                               "current_schema() ORDER BY tablename"));
}

QByteArray TableFixture::contents(const QString& fileName) const {
    if (!database_) {
        QFile file(path(fileName));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    const auto table = open(fileName);
    const engine::RowStore store = table->readAll();
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    for (int slot = 0; slot < store.slotCount(); ++slot) {
        out << store.rowid(slot);
        for (const QVariant& value : store.row(slot)) {
            out << value;
        }
    }
    out << table->recordedNumbers();
    return bytes;
}

// A missing table whose name has no standard schema makes create() throw, so such a table must be
// created with its own schema before rows are added.
void TableFixture::createIfMissing(const QString& fileName) {
    if (!exists(fileName)) {
        create(fileName);
    }
}

void TableFixture::addRows(const QString& fileName, const std::vector<Row>& rows) {
    createIfMissing(fileName);
    open(fileName)->insertRows(rows);
}

qint64 TableFixture::addRow(const QString& fileName, const Row& row) {
    createIfMissing(fileName);
    return open(fileName)->insertRow(row);
}

qint64 TableFixture::addCategory(const Row& row) {
    return addRow(schema::categoriesFileName(), row);
}

qint64 TableFixture::addMedicine(const Row& row) {
    return addRow(schema::medicinesFileName(), row);
}

qint64 TableFixture::addStock(const Row& row) {
    return addRow(schema::stockFileName(), row);
}

std::vector<TableFixture::Row> TableFixture::rows(const QString& fileName) const {
    const engine::RowStore store = open(fileName)->readAll();
    std::vector<Row> result;
    result.reserve(store.slotCount());
    for (int slot = 0; slot < store.slotCount(); ++slot) {
        // The rowid is dropped: element i of the result is slot i of the store.
        result.push_back(store.row(slot));
    }
    return result;
}

void TableFixture::countUpdates(const QString& fileName) {
    const QString table = tableOf(fileName);
    if (database_) {
        RawServer server(database_->uri());
        server.exec(QStringLiteral("CREATE TABLE test_updates (n integer)"));
        server.exec(
            QStringLiteral("CREATE FUNCTION test_count() RETURNS trigger LANGUAGE plpgsql AS "
                           "$$BEGIN INSERT INTO test_updates VALUES (1); RETURN NULL; END$$"));
        server.exec(QStringLiteral("CREATE TRIGGER test_counted AFTER UPDATE ON %1 FOR EACH "
                                   "ROW EXECUTE FUNCTION test_count()")
                        .arg(RawServer::quoted(table)));
        return;
    }
    const int rc = RawConnection(path(fileName))
                       .exec(QStringLiteral("CREATE TABLE test_updates (n INTEGER); "
                                            "CREATE TRIGGER test_counted AFTER UPDATE ON \"%1\" "
                                            "BEGIN INSERT INTO test_updates VALUES (1); END")
                                 .arg(table));
    if (rc != SQLITE_OK) {
        throw FileError(QStringLiteral("Cannot count the updates of '%1'").arg(path(fileName)));
    }
}

int TableFixture::updatesCounted(const QString& fileName) const {
    if (database_) {
        return RawServer(database_->uri())
            .column(QStringLiteral("SELECT count(*) FROM test_updates"))
            .value(0)
            .toInt();
    }
    return RawConnection(path(fileName))
        .text(QStringLiteral("SELECT count(*) FROM test_updates"))
        .toInt();
}

} // namespace apteka::test
