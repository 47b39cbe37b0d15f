// The alias registry file as anyone may have left it, read and then written through
// AliasRegistry: reading gives the aliases or FileError; looking one up finds it unless another
// name differs from it only in case; defining one either fails and
// leaves the file byte for byte as it was, or keeps every other alias and reads back
// exactly the directory given, whatever characters it holds.
#include "FuzzCheck.h"

#include "data/engine/AliasRegistry.h"
#include "data/errors/Errors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>

using apteka::engine::AliasRegistry;
using apteka::fuzz::require;

namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QSettings drops a U+FEFF that begins a value or follows an escape in it, so directories
// are compared without that character.
QString comparable(QString directory) {
    return directory.remove(QChar(0xFEFF));
}

// The aliases besides the one defined, leaving out entries under names no alias can have:
// the registry's writer re-escapes such keys, so they may read differently afterwards.
QMap<QString, QString> others(const QMap<QString, QString>& aliases, const QString& alias) {
    static const QRegularExpression name(QStringLiteral(R"(\A[A-Za-z0-9_][A-Za-z0-9_.-]*\z)"));
    QMap<QString, QString> kept;
    for (auto it = aliases.cbegin(); it != aliases.cend(); ++it) {
        if (it.key().compare(alias, Qt::CaseInsensitive) != 0 && name.match(it.key()).hasMatch() &&
            !comparable(it.value()).isEmpty())
            kept.insert(it.key(), comparable(it.value()));
    }
    return kept;
}

// Another entry whose name differs from this one only in case.
bool ambiguous(const QMap<QString, QString>& aliases, const QString& alias) {
    const QString name = alias.normalized(QString::NormalizationForm_C);
    for (auto it = aliases.cbegin(); it != aliases.cend(); ++it) {
        if (it.key() != alias &&
            it.key().normalized(QString::NormalizationForm_C).compare(name, Qt::CaseInsensitive) ==
                0)
            return true;
    }
    return false;
}

QString listed(const QMap<QString, QString>& aliases) {
    QStringList entries;
    for (auto it = aliases.cbegin(); it != aliases.cend(); ++it)
        entries << it.key() + QLatin1Char('=') + it.value();
    return entries.join(QStringLiteral(" | "));
}

// The registry's reader keeps the files it has read and reads one again only when its
// size or time stamp has changed; every write here gets a time stamp of its own, so each
// read parses the file as a new process would.
void newTimeStamp(const QString& path) {
    static QDateTime stamp = QDateTime::fromSecsSinceEpoch(1000000000);
    stamp = stamp.addSecs(1);
    QFile file(path);
    if (file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        file.setFileTime(stamp, QFileDevice::FileModificationTime);
}

void useConfigHome() {
    static QTemporaryDir home;
    static const bool made = QDir().mkpath(home.filePath(QStringLiteral("apteka")));
    require(made, "aliases: a configuration directory", home.path());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
}

std::optional<QMap<QString, QString>> readAll() {
    try {
        return AliasRegistry::all();
    } catch (const apteka::FileError&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const QString alias = QString::fromStdString(input.ConsumeRandomLengthString(64));
    const QString directory = QString::fromStdString(input.ConsumeRandomLengthString(4096));
    const std::string file = input.ConsumeRemainingBytesAsString();

    useConfigHome();
    const QString path = AliasRegistry::registryPath();
    {
        QFile registry(path);
        registry.open(QIODevice::WriteOnly | QIODevice::Truncate);
        registry.write(file.data(), static_cast<qint64>(file.size()));
    }
    newTimeStamp(path);
    const QByteArray before = contents(path);
    const std::optional<QMap<QString, QString>> aliases = readAll();
    if (aliases) {
        for (auto it = aliases->cbegin(); it != aliases->cend(); ++it) {
            try {
                require(AliasRegistry::target(it.key()).has_value(), "aliases: each one is found",
                        it.key());
            } catch (const apteka::FileError& error) {
                require(ambiguous(*aliases, it.key()),
                        "aliases: only a name held twice in two cases is refused", it.key(),
                        error.message());
            }
        }
    }

    // Defining is a process of its own (apteka-admin), which reads the file anew.
    newTimeStamp(path);
    try {
        AliasRegistry::define(alias, directory);
    } catch (const apteka::Error& error) {
        require(dynamic_cast<const apteka::DatabaseError*>(&error) ||
                    dynamic_cast<const apteka::FileError*>(&error),
                "aliases: only the registry's errors", alias, error.message());
        require(contents(path) == before, "aliases: a refused definition writes nothing", alias,
                error.message());
        return 0;
    }
    require(aliases.has_value(), "aliases: an unreadable registry is not rewritten", alias);
    newTimeStamp(path);
    const std::optional<QMap<QString, QString>> after = readAll();
    require(after.has_value(), "aliases: the registry stays readable", alias);
    const QString expected = comparable(directory);
    const std::optional<QString> found = AliasRegistry::target(alias);
    require(found ? comparable(*found) == expected : expected.isEmpty(),
            "aliases: the directory reads back as given", directory,
            found.value_or(QStringLiteral("(none)")));
    require(others(*after, alias) == others(*aliases, alias),
            "aliases: the other aliases stay as they were", alias,
            QStringLiteral("before: %1\nafter: %2").arg(listed(*aliases), listed(*after)));
    return 0;
}
