#pragma once

#include <QMap>
#include <QString>
#include <optional>

namespace apteka::engine {

// Database aliases: a name standing for its target, the directory that holds its tables or a
// PostgreSQL database by its connection URI (never with a password: define refuses one),
// kept in $XDG_CONFIG_HOME/apteka/aliases.ini (default ~/.config/apteka/).
class AliasRegistry {
public:
    static QString registryPath();
    // The alias's target; nullopt when it is not defined. A URI holding a secret raises
    // DatabaseError, as define does.
    static std::optional<QString> target(const QString& alias);
    // A target as it may be printed: a URI without any secret.
    static QString shown(const QString& target);
    // Every alias with its target.
    static QMap<QString, QString> all();
    static void define(const QString& alias, const QString& target);
};

} // namespace apteka::engine
