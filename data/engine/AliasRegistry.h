#pragma once

#include <QMap>
#include <QString>
#include <optional>

namespace apteka::engine {

// Database aliases: a name standing for its target, the directory that holds its tables or a
// PostgreSQL database by its connection URI (never with a password: define refuses one),
// kept in $XDG_CONFIG_HOME/apteka/aliases.ini (default ~/.config/apteka/), with or without a
// UTF-8 byte order mark. Names are matched without regard to letter case: two entries whose
// names differ only in case make that alias ambiguous.
class AliasRegistry {
public:
    static QString registryPath();
    // Latin or Cyrillic letters, digits, '_', '-' and '.', not starting with '-' or '.'.
    static bool isValidName(const QString& alias);
    // Why a name is refused, for a message: "'x y' is not a valid alias name: ...".
    static QString invalidNameMessage(const QString& alias);
    // The alias's target; nullopt when it is not defined. A URI holding a secret raises
    // DatabaseError, as define does; an ambiguous alias raises FileError naming both entries.
    static std::optional<QString> target(const QString& alias);
    // A target as it may be printed: a URI without any secret.
    static QString shown(const QString& target);
    // Every alias with its target.
    static QMap<QString, QString> all();
    // Sets the alias (DatabaseError for an invalid name), replacing it in whatever case it was
    // written before.
    static void define(const QString& alias, const QString& target);
};

} // namespace apteka::engine
