#include "data/engine/AliasRegistry.h"

#include "data/engine/postgres/PgSession.h"
#include "data/errors/Errors.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>

namespace apteka::engine {

namespace {

const QString kGroup = QStringLiteral("Aliases");

const QByteArray kByteOrderMark = QByteArrayLiteral("\xEF\xBB\xBF");

// A name as typed: a letter with its accent as two characters (й as и and a breve) is one.
QString composed(const QString& alias) {
    return alias.normalized(QString::NormalizationForm_C);
}

bool isNameCharacter(QChar character) {
    return (character.isLetter() &&
            (character.script() == QChar::Script_Cyrillic || (character.unicode() < 0x80))) ||
           (character.unicode() < 0x80 && character.isDigit()) || character == u'_' ||
           character == u'-' || character == u'.';
}

// A registry file copied into `target` without a byte order mark, which QSettings takes for
// part of the first line and so for a registry it cannot read.
bool copyInto(const QString& path, QFile& target) {
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        return false;
    }
    QByteArray bytes = source.readAll();
    if (bytes.startsWith(kByteOrderMark)) {
        bytes.remove(0, kByteOrderMark.size());
    }
    return source.error() == QFileDevice::NoError && target.write(bytes) == bytes.size() &&
           target.flush();
}

QMap<QString, QString> settingsIn(const QString& file, const QString& path) {
    QMap<QString, QString> aliases;
    QSettings settings(file, QSettings::IniFormat);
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

// The aliases a registry file holds; FileError when any of it cannot be read.
QMap<QString, QString> aliasesIn(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.peek(kByteOrderMark.size()) != kByteOrderMark) {
        return settingsIn(path, path);
    }
    // Read from a copy without the mark, outside the configuration directory, which may be
    // read-only.
    QTemporaryFile bare;
    if (!bare.open() || !copyInto(path, bare)) {
        throw FileError(QStringLiteral("Cannot read the alias registry '%1'").arg(path));
    }
    bare.close();
    return settingsIn(bare.fileName(), path);
}

bool sameName(const QString& one, const QString& other) {
    return composed(one).compare(composed(other), Qt::CaseInsensitive) == 0;
}

// Alias names are matched without regard to letter case, as users type them; two entries that
// differ only in case leave no way to tell which is meant.
std::optional<QString> lookUp(const QMap<QString, QString>& aliases, const QString& alias,
                              const QString& path) {
    std::optional<QString> found;
    QString foundName;
    for (auto it = aliases.cbegin(); it != aliases.cend(); ++it) {
        if (!sameName(it.key(), alias)) {
            continue;
        }
        if (found) {
            throw FileError(QStringLiteral("The alias registry '%1' holds both '%2' and '%3', "
                                           "names that differ only in letter case; define the "
                                           "alias again to keep one")
                                .arg(path, foundName, it.key()));
        }
        found = it.value();
        foundName = it.key();
    }
    return found;
}

QMap<QString, QString> otherAliases(QMap<QString, QString> aliases, const QString& alias) {
    aliases.removeIf([&](const auto& entry) { return sameName(entry.key(), alias); });
    return aliases;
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

bool AliasRegistry::isValidName(const QString& alias) {
    const QString name = composed(alias);
    return !name.isEmpty() && !name.startsWith(u'-') && !name.startsWith(u'.') &&
           std::all_of(name.cbegin(), name.cend(), isNameCharacter);
}

QString AliasRegistry::invalidNameMessage(const QString& alias) {
    return QStringLiteral("'%1' is not a valid alias name: use Latin or Cyrillic letters, "
                          "digits, '_', '-' and '.', not '-' or '.' first")
        .arg(alias);
}

QMap<QString, QString> AliasRegistry::all() {
    if (!QFileInfo::exists(registryPath())) {
        return {};
    }
    return aliasesIn(registryPath());
}

std::optional<QString> AliasRegistry::target(const QString& alias) {
    std::optional<QString> found = lookUp(all(), alias, registryPath());
    // A secret written into the registry by hand is refused as at define.
    if (found && pg::isServerUri(*found)) {
        pg::checkServerUri(*found);
    }
    return found;
}

QString AliasRegistry::shown(const QString& target) {
    return pg::withoutSecrets(target);
}

void AliasRegistry::define(const QString& given, const QString& target) {
    if (!isValidName(given)) {
        throw DatabaseError(invalidNameMessage(given));
    }
    const QString alias = composed(given);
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
            if (sameName(written, key) && written.startsWith(kGroup)) {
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
    if (lookUp(*written, alias, path) != target) {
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
