#include "tools/AdminCommands.h"

#include "data/engine/AliasRegistry.h"
#include "data/engine/Errors.h"
#include "data/engine/OpenStorage.h"
#include "data/schema/StandardTables.h"
#include "tools/CsvExport.h"
#include "tools/DemoTables.h"
#include "tools/GeneratedTables.h"
#include "tools/ParadoxImport.h"
#include "tools/Progress.h"
#include "tools/StagedTables.h"
#include "tools/StoreRoom.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

namespace apteka::tools {

namespace {

const char kUsage[] = "usage: apteka-admin init DIR|URI [--demo | --generate N] [--force]"
                      " | import SRC DIR [--force] | export DIR --csv FILE"
                      " | copy FROM TO [--force] | alias set NAME DIR|URI | alias show [NAME]";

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
        throw FileError(QStringLiteral("no such directory: %1").arg(path));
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

void report(const QStringList& paths, const QList<qsizetype>& counts) {
    for (int i = 0; i < paths.size(); ++i) {
        printLine(stdout, QStringLiteral("%1: %2 rows").arg(paths[i]).arg(counts[i]));
    }
}

// The report text that demo tables get a copy of: the installed one in ../share/apteka beside
// this program's bin/ (the build tree mirrors that place).
QString reportTextSource() {
    QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() +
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

// The tables go into an existing database; the report text stays beside the program.
int initServer(const InitOptions& options) {
    Progress progress(QStringLiteral("generating"));
    const StoreRoom room = options.demo           ? StoreRoom::demo()
                           : options.generate > 0 ? StoreRoom::generated(options.generate, progress)
                                                  : StoreRoom::empty();
    const QStringList lines = room.writeTo(options.directory, options.force, progress);
    progress.finish();
    for (const QString& line : lines) {
        printLine(stdout, line);
    }
    return ExitOk;
}

int init(const QStringList& args) {
    const InitOptions options = parseInit(args);
    if (engine::namesServer(options.directory)) {
        return initServer(options);
    }
    const QString reportText = options.demo ? reportTextSource() : QString();
    Progress progress(QStringLiteral("generating"));
    StagedTables tables(options.directory, options.force);
    QList<qsizetype> counts{0, 0, 0};
    if (options.demo) {
        fillDemoTables(tables.scratchPath());
        const DemoData data = demoData();
        counts = {qsizetype(data.categories.size()), qsizetype(data.medicines.size()),
                  qsizetype(data.stock.size())};
    } else if (options.generate > 0) {
        fillGeneratedTables(tables.scratchPath(), options.generate, progress);
        counts = {kGeneratedCategories, options.generate, options.generate};
    }
    const QStringList placed = tables.commit();
    progress.finish();
    report(placed, counts);
    if (options.demo) {
        putReportText(reportText, tables.target(), options.force);
    }
    return ExitOk;
}

int importTables(const QStringList& args) {
    QStringList places;
    bool force = false;
    for (const QString& arg : args) {
        if (arg == QLatin1String("--force")) {
            force = true;
        } else if (arg.startsWith(QLatin1String("--")) || places.size() == 2) {
            throw UsageError{};
        } else {
            places << arg;
        }
    }
    if (places.size() != 2) {
        throw UsageError{};
    }
    Progress progress(QStringLiteral("importing"));
    // Every file is checked before anything is made in the target.
    ParadoxImport source(places[0]);
    StagedTables tables(places[1], force);
    progress.start(source.recordCount());
    const std::vector<ParadoxImport::Result> results =
        source.writeInto(tables.scratchPath(), progress);
    const QStringList placed = tables.commit();
    progress.finish();
    for (size_t i = 0; i < results.size(); ++i) {
        QString line = QStringLiteral("%1 -> %2: %3 rows")
                           .arg(results[i].source, placed[static_cast<int>(i)])
                           .arg(results[i].rows);
        if (results[i].cutTexts > 0) {
            line += QStringLiteral(", texts cut to the field size: %1").arg(results[i].cutTexts);
        }
        printLine(stdout, line);
    }
    return ExitOk;
}

int exportList(const QStringList& args) {
    if (args.size() != 3 || args[1] != QLatin1String("--csv") ||
        args[0].startsWith(QLatin1String("--")) || args[2].startsWith(QLatin1String("--"))) {
        throw UsageError{};
    }
    Progress progress(QStringLiteral("exporting"));
    const CsvExport list(args[0]);
    list.write(args[2], progress);
    progress.finish();
    printLine(stdout, QStringLiteral("%1: %2 rows").arg(args[2]).arg(list.rowCount()));
    return ExitOk;
}

int copy(const QStringList& args) {
    QStringList places;
    bool force = false;
    for (const QString& arg : args) {
        if (arg == QLatin1String("--force")) {
            force = true;
        } else if (arg.startsWith(QLatin1String("--")) || places.size() == 2) {
            throw UsageError{};
        } else {
            places << arg;
        }
    }
    if (places.size() != 2) {
        throw UsageError{};
    }
    Progress progress(QStringLiteral("copying"));
    const QStringList lines = StoreRoom::read(places[0]).writeTo(places[1], force, progress);
    progress.finish();
    for (const QString& line : lines) {
        printLine(stdout, line);
    }
    return ExitOk;
}

int alias(const QStringList& args) {
    if (args.size() == 3 && args[0] == QLatin1String("set")) {
        const QString directory =
            engine::namesServer(args[2]) ? args[2] : existingDirectory(args[2]);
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
        if (command == QLatin1String("import")) {
            return importTables(rest);
        }
        if (command == QLatin1String("export")) {
            return exportList(rest);
        }
        if (command == QLatin1String("copy")) {
            return copy(rest);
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
    } catch (const Interrupted& error) {
        printLine(stderr, QStringLiteral("apteka-admin: ") + error.message());
        return ExitInterrupted;
    } catch (const Error& error) {
        printLine(stderr, QStringLiteral("apteka-admin: ") + error.message());
        return ExitFailed;
    }
}

} // namespace apteka::tools
