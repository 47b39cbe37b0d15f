#include "tools/AdminCommands.h"

#include "data/engine/AliasRegistry.h"
#include "data/engine/Errors.h"
#include "data/engine/StandardTables.h"
#include "tools/GeneratedTables.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>

namespace apteka::tools {

namespace {

const char kUsage[] = "usage: apteka-admin init DIR [--demo | --generate N] [--force]"
                      " | alias set NAME DIR | alias show [NAME]";

// Bad command line: exit code 2, with the usage line or with a message of its own.
struct UsageError {
    QString message;
};

void printLine(FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
}

QString existingDirectory(const QString& path) {
    const QFileInfo info(path);
    if (!info.isDir()) {
        throw UsageError{QStringLiteral("no such directory: %1").arg(path)};
    }
    return QDir::cleanPath(info.absoluteFilePath());
}

struct InitOptions {
    QString directory;
    bool demo = false;
    bool force = false;
    int generate = 0;
};

InitOptions parseInit(const QStringList& args) {
    InitOptions options;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--demo")) {
            options.demo = true;
        } else if (arg == QLatin1String("--force")) {
            options.force = true;
        } else if (arg == QLatin1String("--generate") && i + 1 < args.size()) {
            bool ok = false;
            options.generate = args[++i].toInt(&ok);
            if (!ok || options.generate <= 0) {
                throw UsageError{};
            }
        } else if (!arg.startsWith(QLatin1String("--")) && options.directory.isEmpty()) {
            options.directory = arg;
        } else {
            throw UsageError{};
        }
    }
    if (options.directory.isEmpty() || (options.demo && options.generate > 0)) {
        throw UsageError{};
    }
    return options;
}

// The report text that demo tables get a copy of: the installed one in ../share/apteka beside
// this program's bin/ (the build tree mirrors that place).
QString reportTextSource() {
    const QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                         QStringLiteral("/../share/apteka/Opisanie3.txt"));
    if (!QFileInfo(path).isFile()) {
        throw FileError(QStringLiteral("cannot find the report text %1").arg(path));
    }
    return path;
}

// A report text already in the directory may have been edited there: only --force replaces it.
void putReportText(const QString& source, const QDir& dir, bool force) {
    const QString target = dir.filePath(QStringLiteral("Opisanie3.txt"));
    if (QFileInfo::exists(target) && !force) {
        printLine(stdout, QStringLiteral("%1: kept").arg(target));
        return;
    }
    QFile in(source);
    QSaveFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly) ||
        out.write(in.readAll()) != in.size() || !out.commit()) {
        throw FileError(QStringLiteral("cannot copy %1 to %2").arg(source, target));
    }
    printLine(stdout, QStringLiteral("%1: copied from %2").arg(target, source));
}

// The tables are built in a scratch directory beside their place and moved there at the
// end, so a failure half-way leaves the directory as it was.
int init(const QStringList& args) {
    const InitOptions options = parseInit(args);
    const QDir dir(existingDirectory(options.directory));

    QStringList existing;
    for (const QString& name : engine::standardFileNames()) {
        const QFileInfo target(dir.filePath(name));
        if (target.exists() || target.isSymLink()) {
            existing << name;
        }
    }
    if (!existing.isEmpty() && !options.force) {
        throw Error(QStringLiteral("%1 already holds %2; use --force to replace")
                        .arg(dir.path(), existing.join(QStringLiteral(", "))));
    }
    const QString reportText = options.demo ? reportTextSource() : QString();

    QTemporaryDir staging(dir.filePath(QStringLiteral(".apteka-init-XXXXXX")));
    if (!staging.isValid()) {
        throw FileError(QStringLiteral("cannot create a scratch directory in %1: %2")
                            .arg(dir.path(), staging.errorString()));
    }
    engine::createStandardTables(staging.path());
    QList<qsizetype> counts{0, 0, 0};
    if (options.demo) {
        engine::fillDemoTables(staging.path());
        const engine::DemoData data = engine::demoData();
        counts = {qsizetype(data.categories.size()), qsizetype(data.medicines.size()),
                  qsizetype(data.stock.size())};
    } else if (options.generate > 0) {
        fillGeneratedTables(staging.path(), options.generate);
        counts = {kGeneratedCategories, options.generate, options.generate};
    }

    const QStringList names = engine::standardFileNames();
    for (int i = 0; i < names.size(); ++i) {
        const QString from = QDir(staging.path()).filePath(names[i]);
        const QString to = dir.filePath(names[i]);
        bool moved;
        if (options.force) {
            // A journal left beside the old file would be played back into the new one.
            QFile::remove(to + QStringLiteral("-journal"));
            moved = std::rename(QFile::encodeName(from).constData(),
                                QFile::encodeName(to).constData()) == 0;
        } else {
            moved = QFile::rename(from, to);
        }
        if (!moved) {
            throw FileError(QStringLiteral("cannot put %1 in place").arg(to));
        }
        printLine(stdout, QStringLiteral("%1: %2 rows").arg(to).arg(counts[i]));
    }
    if (options.demo) {
        putReportText(reportText, dir, options.force);
    }
    return ExitOk;
}

int alias(const QStringList& args) {
    if (args.size() == 3 && args[0] == QLatin1String("set")) {
        const QString directory = existingDirectory(args[2]);
        engine::AliasRegistry::define(args[1], directory);
        printLine(stdout, args[1] + QLatin1Char('=') + directory);
        return ExitOk;
    }
    if (args.size() == 2 && args[0] == QLatin1String("show")) {
        const std::optional<QString> directory = engine::AliasRegistry::directory(args[1]);
        if (!directory) {
            throw Error(QStringLiteral("alias '%1' is not defined in %2")
                            .arg(args[1], engine::AliasRegistry::registryPath()));
        }
        printLine(stdout, args[1] + QLatin1Char('=') + *directory);
        return ExitOk;
    }
    if (args.size() == 1 && args[0] == QLatin1String("show")) {
        const QMap<QString, QString> aliases = engine::AliasRegistry::all();
        for (auto it = aliases.cbegin(); it != aliases.cend(); ++it) {
            printLine(stdout, it.key() + QLatin1Char('=') + it.value());
        }
        return ExitOk;
    }
    throw UsageError{};
}

} // namespace

int runAdmin(const QStringList& arguments) {
    try {
        if (arguments.size() == 1 &&
            (arguments[0] == QLatin1String("--help") || arguments[0] == QLatin1String("-h"))) {
            std::puts(kUsage);
            return ExitOk;
        }
        const QString command = arguments.value(0);
        const QStringList rest = arguments.mid(1);
        if (command == QLatin1String("init")) {
            return init(rest);
        }
        if (command == QLatin1String("alias")) {
            return alias(rest);
        }
        throw UsageError{};
    } catch (const UsageError& error) {
        if (error.message.isEmpty()) {
            std::fputs(kUsage, stderr);
            std::fputc('\n', stderr);
        } else {
            printLine(stderr, QStringLiteral("apteka-admin: ") + error.message);
        }
        return ExitUsage;
    } catch (const Error& error) {
        printLine(stderr, QStringLiteral("apteka-admin: ") + error.message());
        return ExitFailed;
    }
}

} // namespace apteka::tools
