#include "data/dataset/Database.h"

#include "data/engine/AliasRegistry.h"
#include "data/engine/OpenStorage.h"
#include "data/engine/Storage.h"
#include "data/errors/Errors.h"

#include <QFileInfo>

namespace apteka::dataset {

Database::Database(QString componentName) : name_(std::move(componentName)) {}

// Defined here, where Storage is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
Database::~Database() = default;

void Database::Close() {
    storage_.reset();
}

const engine::Storage& Database::storage() const {
    if (!storage_)
        throw DatabaseError(QStringLiteral("Database is not connected"));
    return *storage_;
}

void Database::Open() {
    if (Connected())
        return;
    const std::optional<QString> directory = engine::AliasRegistry::target(AliasName);
    if (!directory)
        throw DatabaseError::forComponent(
            name_, QStringLiteral("Unknown database alias '%1' (not defined in %2)")
                       .arg(AliasName, engine::AliasRegistry::registryPath()));
    if (engine::namesServer(*directory)) {
        try {
            storage_ = engine::openStorage(*directory);
        } catch (const Error& e) {
            throw DatabaseError::forComponent(
                name_, QStringLiteral("%1 (alias '%2')").arg(e.message(), AliasName));
        }
        return;
    }
    const QFileInfo info(*directory);
    if (!info.isDir())
        throw DatabaseError::forComponent(
            name_, QStringLiteral("Directory '%1' of alias '%2' does not exist")
                       .arg(*directory, AliasName));
    if (!info.isReadable() || !info.isExecutable())
        throw DatabaseError::forComponent(
            name_, QStringLiteral("Directory '%1' of alias '%2' cannot be read")
                       .arg(*directory, AliasName));
    storage_ = engine::tableDirectory(info.absoluteFilePath());
}

} // namespace apteka::dataset
