#include "data/engine/AliasRegistry.h"

#include "data/engine/postgres/PgSession.h"
#include "data/errors/Errors.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryFile>
#include <cstdio>

namespace apteka::engine {

namespace {

const QString kGroup = QStringLiteral("Aliases");

bool isValidAlias(const QString& alias) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]*$"));
    return pattern.match(alias).hasMatch();
}

// The aliases a registry file holds; FileError when any of it cannot be read.
QMap<QString, QString> aliasesIn(const QString& path) {
    QMap<QString, QString> aliases;
    QSettings settings(path, QSettings::IniFormat);
    // Every key, as the writer sees them: a group's keys alone would leave out those written
    // under the group's name in another section (a line "Aliases\lekbaz=..." under [General]).
    settings.allKeys();
    if (settings.status() != QSettings::NoError) {
        throw FileError(QStringLiteral("Cannot read the alias registry '%1'").arg(path));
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
std::optional<QString> lookUp(const QMap<QString, QString>& aliases, const QString& alias) {
    for (auto it = aliases.cbegin(); it != aliases.cend(); ++it) {
        if (it.key().compare(alias, Qt::CaseInsensitive) == 0) {
            return it.value();
        }
    }
    return std::nullopt;
}

QMap<QString, QString> otherAliases(QMap<QString, QString> aliases, const QString& alias) {
    aliases.removeIf(
        [&](const auto& entry) { return entry.key().compare(alias, Qt::CaseInsensitive) == 0; });
    return aliases;
}

bool copyInto(const QString& path, QFile& target) {
    QFile source(path);
    return source.open(QIODevice::ReadOnly) && target.write(source.readAll()) == source.size() &&
           target.flush();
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
    if (!QFileInfo::exists(registryPath())) {
        return {};
    }
    return aliasesIn(registryPath());
}

std::optional<QString> AliasRegistry::target(const QString& alias) {
    std::optional<QString> found = lookUp(all(), alias);
    // A secret written into the registry by hand is refused as at define.
    if (found && pg::isServerUri(*found)) {
        pg::checkServerUri(*found);
    }
    return found;
}

QString AliasRegistry::shown(const QString& target) {
    return pg::withoutSecrets(target);
}

void AliasRegistry::define(const QString& alias, const QString& target) {
    if (!isValidAlias(alias)) {
        throw DatabaseError(
            QStringLiteral("'%1' is not a valid alias name (use letters, digits, '_', "
                           "'-' and '.')")
                .arg(alias));
    }
    if (pg::isServerUri(target)) {
        pg::checkServerUri(target);
    }
    const QString path = registryPath();
    const QString configDir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(configDir)) {
        throw FileError(QStringLiteral("Cannot create the directory '%1'").arg(configDir));
    }
    // Writing would drop whatever could not be read, so a registry with anything unreadable
    // is left alone.
    const QMap<QString, QString> others = otherAliases(all(), alias);

    // The new registry is written beside the old one and moves in only when it reads back as
    // the old one with this alias set: the writer does not give back every line as the reader
    // took it (odd keys come back escaped, some unreadable).
    const auto unwritable = [&] {
        return FileError(QStringLiteral("Cannot write the alias registry '%1'").arg(path));
    };
    QTemporaryFile scratch(path + QStringLiteral(".XXXXXX"));
    if (!scratch.open() || (QFileInfo::exists(path) && !copyInto(path, scratch))) {
        throw unwritable();
    }
    if (QFileInfo::exists(path)) {
        scratch.setPermissions(QFile(path).permissions());
    }
    scratch.close();
    {
        QSettings settings(scratch.fileName(), QSettings::IniFormat);
        // One entry per alias, whatever the case it was written in before, and wherever: every
        // key, as the reader sees them.
        const QString key = kGroup + QLatin1Char('/') + alias;
        for (const QString& written : settings.allKeys()) {
            if (written.compare(key, Qt::CaseInsensitive) == 0 && written.startsWith(kGroup)) {
                settings.remove(written);
            }
        }
        settings.setValue(key, target);
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            throw unwritable();
        }
    }
    // QSettings answers for a file it wrote from what it holds, not from the file: the bytes are
    // read again under a name it has not seen.
    QTemporaryFile check(path + QStringLiteral(".XXXXXX"));
    if (!check.open() || !copyInto(scratch.fileName(), check)) {
        throw unwritable();
    }
    check.close();
    std::optional<QMap<QString, QString>> written;
    try {
        written = aliasesIn(check.fileName());
    } catch (const FileError&) {
        written.reset();
    }
    if (!written || otherAliases(*written, alias) != others) {
        throw FileError(QStringLiteral("The alias registry '%1' has lines that rewriting it would "
                                       "change; it is left as it is")
                            .arg(path));
    }
    if (lookUp(*written, alias) != target) {
        throw FileError(
            QStringLiteral("The alias registry cannot keep the target '%1' as it is written")
                .arg(target));
    }
    if (std::rename(QFile::encodeName(scratch.fileName()).constData(),
                    QFile::encodeName(path).constData()) != 0) {
        throw unwritable();
    }
    scratch.setAutoRemove(false);
}

} // namespace apteka::engine
