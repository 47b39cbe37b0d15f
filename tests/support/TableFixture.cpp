#include "tests/support/TableFixture.h"

#include "data/engine/AliasRegistry.h"
#include "data/engine/Errors.h"
#include "data/engine/TableFile.h"
#include "data/schema/StandardTables.h"
#include "tests/support/RawConnection.h"

#include <QDir>
#include <QFileInfo>

namespace apteka::test {

using engine::TableFile;

TableFixture::TableFixture(Tables tables)
    : directory_(temporary_.filePath(QStringLiteral("lekbaz"))),
      oldConfigHome_(qgetenv("XDG_CONFIG_HOME")),
      hadConfigHome_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
    if (!temporary_.isValid() || !QDir().mkpath(directory_)) {
        throw FileError(QStringLiteral("Cannot create a temporary table directory"));
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(temporary_.filePath(QStringLiteral("config"))));
    engine::AliasRegistry::define(QStringLiteral("lekbaz"), directory_);
    if (tables == StandardTables) {
        schema::createStandardTables(directory_);
    }
}

TableFixture::~TableFixture() {
    if (hadConfigHome_) {
        qputenv("XDG_CONFIG_HOME", oldConfigHome_);
    } else {
        qunsetenv("XDG_CONFIG_HOME");
    }
}

QString TableFixture::path(const QString& fileName) const {
    return QDir(directory_).filePath(fileName);
}

void TableFixture::create(const QString& fileName) {
    const std::optional<engine::TableSchema> schema = schema::standardSchema(fileName);
    if (!schema) {
        throw FileError(QStringLiteral("'%1' is not a standard table file").arg(fileName));
    }
    create(fileName, *schema);
}

void TableFixture::create(const QString& fileName, const engine::TableSchema& schema) {
    TableFile::create(path(fileName), schema);
}

void TableFixture::createIfMissing(const QString& fileName) {
    if (!QFileInfo::exists(path(fileName))) {
        create(fileName);
    }
}

void TableFixture::addRows(const QString& fileName, const std::vector<Row>& rows) {
    createIfMissing(fileName);
    TableFile::open(path(fileName))->insertRows(rows);
}

qint64 TableFixture::addRow(const QString& fileName, const Row& row) {
    createIfMissing(fileName);
    return TableFile::open(path(fileName))->insertRow(row);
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
    const engine::RowStore store = TableFile::open(path(fileName))->readAll();
    std::vector<Row> result;
    result.reserve(store.slotCount());
    for (int slot = 0; slot < store.slotCount(); ++slot) {
        result.push_back(store.row(slot));
    }
    return result;
}

void TableFixture::countUpdates(const QString& fileName) {
    const QString table = engine::tableNameForFile(fileName);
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
    return RawConnection(path(fileName))
        .text(QStringLiteral("SELECT count(*) FROM test_updates"))
        .toInt();
}

} // namespace apteka::test
