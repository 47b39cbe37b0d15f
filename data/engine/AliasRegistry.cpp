#include "data/engine/AliasRegistry.h"

#include "data/engine/PgSession.h"
#include "data/errors/Errors.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

namespace apteka::engine {

namespace {

const QString kGroup = QStringLiteral("Aliases");

bool isValidAlias(const QString& alias) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]*$"));
    return pattern.match(alias).hasMatch();
}

} // namespace

QString AliasRegistry::registryPath() {
    // A relative XDG_CONFIG_HOME is to be ignored, as the XDG rules say.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.config");
    }
    return QDir::cleanPath(base + QStringLiteral("/apteka/aliases.ini"));
}

QMap<QString, QString> AliasRegistry::all() {
    QMap<QString, QString> aliases;
    if (!QFileInfo::exists(registryPath())) {
        return aliases;
    }
    QSettings settings(registryPath(), QSettings::IniFormat);
    // Every key, as the writer sees them: a group's keys alone would leave out those written
    // under the group's name in another section (a line "Aliases\lekbaz=..." under [General]).
    settings.allKeys();
    if (settings.status() != QSettings::NoError) {
        throw FileError(QStringLiteral("Cannot read the alias registry '%1'").arg(registryPath()));
    }
    settings.beginGroup(kGroup);
    for (const QString& key : settings.childKeys()) {
        const QString directory = settings.value(key).toString();
        if (!directory.isEmpty()) {
            aliases.insert(key, directory);
        }
    }
    return aliases;
}

// Alias names are matched without regard to letter case, as users type them.
std::optional<QString> AliasRegistry::directory(const QString& alias) {
    const QMap<QString, QString> aliases = all();
    for (auto it = aliases.cbegin(); it != aliases.cend(); ++it) {
        if (it.key().compare(alias, Qt::CaseInsensitive) == 0) {
            return it.value();
        }
    }
    return std::nullopt;
}

void AliasRegistry::define(const QString& alias, const QString& directory) {
    if (!isValidAlias(alias)) {
        throw DatabaseError(
            QStringLiteral("'%1' is not a valid alias name (use letters, digits, '_', "
                           "'-' and '.')")
                .arg(alias));
    }
    if (pg::isServerUri(directory)) {
        pg::checkServerUri(directory);
    }
    const QString path = registryPath();
    const QString configDir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(configDir)) {
        throw FileError(QStringLiteral("Cannot create the directory '%1'").arg(configDir));
    }
    QSettings settings(path, QSettings::IniFormat);
    // Writing would drop whatever could not be read, so a registry with anything unreadable
    // is left alone. Only reading every key parses the whole file.
    settings.allKeys();
    if (settings.status() != QSettings::NoError) {
        throw FileError(QStringLiteral("Cannot read the alias registry '%1'").arg(path));
    }
    settings.beginGroup(kGroup);
    // One entry per alias, whatever the case it was written in before.
    for (const QString& key : settings.childKeys()) {
        if (key.compare(alias, Qt::CaseInsensitive) == 0) {
            settings.remove(key);
        }
    }
    settings.setValue(alias, directory);
    settings.endGroup();
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        throw FileError(QStringLiteral("Cannot write the alias registry '%1'").arg(path));
    }
}

} // namespace apteka::engine
