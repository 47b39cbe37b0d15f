#pragma once

#include <QMap>
#include <QString>
#include <optional>

namespace apteka::engine {

// Database aliases: a name standing for the directory that holds its tables, or for a
// PostgreSQL database by its connection URI (never with a password: define refuses one),
// kept in $XDG_CONFIG_HOME/apteka/aliases.ini (default ~/.config/apteka/).
class AliasRegistry {
public:
    static QString registryPath();
    static std::optional<QString> directory(const QString& alias);
    static QMap<QString, QString> all();
    static void define(const QString& alias, const QString& directory);
};

} // namespace apteka::engine
