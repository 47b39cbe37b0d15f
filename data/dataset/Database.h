#pragma once

#include <QString>
#include <memory>

namespace apteka::engine {
class Storage;
}

namespace apteka::dataset {

// The connection to the place of the tables, reached through an alias.
class Database {
public:
    explicit Database(QString componentName);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const QString& name() const { return name_; }
    QString AliasName;

    // Resolves the alias; raises DatabaseError naming the alias and the place.
    void Open();
    void Close();
    bool Connected() const { return storage_ != nullptr; }
    // Where the tables are; raises DatabaseError while not connected.
    const engine::Storage& storage() const;

private:
    QString name_;
    std::unique_ptr<engine::Storage> storage_;
};

} // namespace apteka::dataset
