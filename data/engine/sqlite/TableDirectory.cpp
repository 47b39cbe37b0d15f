#include "data/engine/Storage.h"
#include "data/engine/sqlite/TableFile.h"

#include <QDir>

namespace apteka::engine {

namespace {

class TableDirectory : public Storage {
public:
    explicit TableDirectory(QString directory) : directory_(std::move(directory)) {}
    QString location() const override { return directory_; }
    std::unique_ptr<StoredTable> openTable(const QString& fileName) const override {
        return TableFile::open(QDir(directory_).filePath(fileName));
    }

private:
    QString directory_;
};

} // namespace

std::unique_ptr<Storage> tableDirectory(const QString& directory) {
    return std::make_unique<TableDirectory>(directory);
}

} // namespace apteka::engine
