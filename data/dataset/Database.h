#pragma once

#include <QString>

namespace apteka::dataset {

// The connection to the place of the tables, reached through an alias.
class Database {
public:
    explicit Database(QString componentName) : name_(std::move(componentName)) {}

    const QString& name() const { return name_; }
    QString AliasName;
    QString DatabaseName;
    QString SessionName = QStringLiteral("Default");

    // Resolves the alias; raises DatabaseError naming the alias and the place.
    void Open();
    void Close() { directory_.clear(); }
    bool Connected() const { return !directory_.isEmpty(); }
    // Where the table files lie; empty while not connected.
    const QString& Directory() const { return directory_; }

private:
    QString name_;
    QString directory_;
};

} // namespace apteka::dataset
