#include "tools/AdminCommands.h"

#include "data/engine/AliasRegistry.h"
#include "data/engine/OpenStorage.h"
#include "data/errors/Errors.h"
#include "data/schema/StandardTables.h"
#include "tools/CsvExport.h"
#include "tools/GeneratedTables.h"
#include "tools/JournalCheck.h"
#include "tools/JournalReport.h"
#include "tools/ParadoxImport.h"
#include "tools/Progress.h"
#include "tools/StoreRoom.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <initializer_list>

namespace apteka::tools {

namespace {

const char kUsage[] = "usage: apteka-admin init DIR|URI [--demo | --generate N] [--force]"
                      " | import SRC DIR [--force] | export DIR --csv FILE"
                      " | copy FROM TO [--force] | alias set NAME DIR|URI | alias show [NAME]"
                      " | journal STORE [--medicine LEK_ID] [--from YYYY-MM-DD] [--to YYYY-MM-DD]"
                      " [--csv FILE] | check STORE";
const char kInitUsage[] = "usage: apteka-admin init DIR|URI [--demo | --generate N] [--force]";
const char kCopyUsage[] = "usage: apteka-admin copy FROM TO [--force]";
const char kImportUsage[] = "usage: apteka-admin import SRC DIR [--force]";
const char kExportUsage[] = "usage: apteka-admin export DIR --csv FILE";
const char kAliasUsage[] = "usage: apteka-admin alias set NAME DIR|URI | alias show [NAME]";
const char kJournalUsage[] = "usage: apteka-admin journal STORE [--medicine LEK_ID]"
                             " [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--csv FILE]";
const char kCheckUsage[] = "usage: apteka-admin check STORE";

// More would overflow the generator's arithmetic long before a disk could hold the tables.
constexpr int kMostGenerated = 100'000'000;

// Bad command line: exit code 2, with what is wrong and the usage of the command.
struct UsageError {
    QString problem;
    const char* usage = kUsage;
};

// A word meant as an option, also one whose dashes a word processor made into a dash or a
// minus sign: taken for a directory it would be made as one.
bool looksLikeOption(const QString& word) {
    return word.startsWith(u'-') || word.startsWith(u'\u2013') || word.startsWith(u'\u2014') ||
           word.startsWith(u'\u2212');
}

struct OptionSpec {
    const char* name;
    QString value = {}; // what its value is, for messages; empty for a flag
};

// A command's words: the options it knows, each at most once and with its value, and the
// other words in their order.
struct CommandWords {
    QMap<QString, QString> options;
    QStringList places;

    bool has(const char* option) const { return options.contains(QLatin1String(option)); }
    QString value(const char* option) const { return options.value(QLatin1String(option)); }
};

CommandWords parseWords(const QStringList& words, std::initializer_list<OptionSpec> known,
                        const char* usage) {
    const auto refuse = [usage](const QString& problem) { throw UsageError{problem, usage}; };
    CommandWords parsed;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        if (word.isEmpty()) {
            refuse(QStringLiteral("an empty argument"));
        }
        if (!looksLikeOption(word)) {
            parsed.places << word;
            continue;
        }
        const auto spec = std::find_if(known.begin(), known.end(), [&](const OptionSpec& option) {
            return word == QLatin1String(option.name);
        });
        if (spec == known.end()) {
            refuse(QStringLiteral("unknown option '%1'").arg(word));
        }
        if (parsed.options.contains(word)) {
            refuse(QStringLiteral("'%1' is given twice").arg(word));
        }
        QString value;
        if (!spec->value.isEmpty()) {
            if (i + 1 == words.size()) {
                refuse(QStringLiteral("'%1' needs %2").arg(word, spec->value));
            }
            value = words[++i];
            if (value.isEmpty() || looksLikeOption(value)) {
                refuse(QStringLiteral("'%1' needs %2, not '%3'").arg(word, spec->value, value));
            }
        }
        parsed.options.insert(word, value);
    }
    return parsed;
}

// The places a command takes, by name; those after `required` may be left out.
void checkPlaces(const CommandWords& words, const QStringList& names, qsizetype required,
                 const char* usage) {
    if (words.places.size() < required) {
        throw UsageError{QStringLiteral("no %1 given").arg(names[words.places.size()]), usage};
    }
    if (words.places.size() > names.size()) {
        throw UsageError{QStringLiteral("unexpected '%1'").arg(words.places[names.size()]), usage};
    }
}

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
    const QString count = QStringLiteral("a number of medicines from 1 to %1").arg(kMostGenerated);
    const CommandWords words =
        parseWords(args, {{"--demo"}, {"--force"}, {"--generate", count}}, kInitUsage);
    checkPlaces(words, {QStringLiteral("DIR")}, 1, kInitUsage);
    InitOptions options;
    options.directory = words.places[0];
    options.demo = words.has("--demo");
    options.force = words.has("--force");
    if (words.has("--generate")) {
        if (options.demo) {
            throw UsageError{QStringLiteral("'--demo' and '--generate' exclude each other"),
                             kInitUsage};
        }
        bool ok = false;
        const QString given = words.value("--generate");
        options.generate = given.toInt(&ok);
        if (!ok || options.generate < 1 || options.generate > kMostGenerated) {
            throw UsageError{QStringLiteral("'--generate' needs %1, not '%2'").arg(count, given),
                             kInitUsage};
        }
    }
    return options;
}

void printLines(const QStringList& lines) {
    for (const QString& line : lines) {
        printLine(stdout, line);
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

// On a server the report text stays beside the program.
int init(const QStringList& args) {
    const InitOptions options = parseInit(args);
    const bool besideTables = options.demo && !engine::namesServer(options.directory);
    const QString reportText = besideTables ? reportTextSource() : QString();
    Progress progress(QStringLiteral("generating"));
    QStringList lines;
    if (options.generate > 0) {
        // Written as they are made: a big store room is never held in memory whole.
        const std::unique_ptr<engine::TableReplacement> tables =
            replaceStandardTables(*engine::openStorage(options.directory), options.force);
        fillGeneratedTables(*tables, options.generate, progress);
        lines = placedLines(tables->commit(),
                            {kGeneratedCategories, options.generate, options.generate});
    } else {
        const StoreRoom room = options.demo ? StoreRoom::demo() : StoreRoom::empty();
        lines = room.writeTo(options.directory, options.force, progress);
    }
    progress.finish();
    printLines(lines);
    if (besideTables) {
        putReportText(reportText, QDir(existingDirectory(options.directory)), options.force);
    }
    return ExitOk;
}

int importTables(const QStringList& args) {
    const CommandWords words = parseWords(args, {{"--force"}}, kImportUsage);
    checkPlaces(words, {QStringLiteral("SRC"), QStringLiteral("DIR")}, 2, kImportUsage);
    const QStringList& places = words.places;
    const bool force = words.has("--force");
    Progress progress(QStringLiteral("importing"));
    // Every file is checked before anything is made in the target.
    ParadoxImport source(places[0]);
    const std::unique_ptr<engine::TableReplacement> tables =
        replaceStandardTables(*engine::openStorage(places[1]), force);
    progress.start(source.recordCount());
    const std::vector<ParadoxImport::Result> results = source.writeInto(*tables, progress);
    const QStringList placed = tables->commit();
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
    const CommandWords words =
        parseWords(args, {{"--csv", QStringLiteral("a FILE")}}, kExportUsage);
    checkPlaces(words, {QStringLiteral("DIR")}, 1, kExportUsage);
    if (!words.has("--csv")) {
        throw UsageError{QStringLiteral("no --csv FILE given"), kExportUsage};
    }
    const QString file = words.value("--csv");
    Progress progress(QStringLiteral("exporting"));
    const CsvExport list(words.places[0]);
    list.write(file, progress);
    progress.finish();
    printLine(stdout, QStringLiteral("%1: %2 rows").arg(file).arg(list.rowCount()));
    return ExitOk;
}

int copy(const QStringList& args) {
    const CommandWords words = parseWords(args, {{"--force"}}, kCopyUsage);
    checkPlaces(words, {QStringLiteral("FROM"), QStringLiteral("TO")}, 2, kCopyUsage);
    Progress progress(QStringLiteral("copying"));
    const QStringList lines =
        StoreRoom::read(words.places[0]).writeTo(words.places[1], words.has("--force"), progress);
    progress.finish();
    printLines(lines);
    return ExitOk;
}

// Medicine numbers are read as 32-bit integers.
constexpr qint64 kLargestMedicine = 2147483647;

UsageError badValue(const char* option, const QString& what, const QString& given) {
    return {QStringLiteral("'%1' needs %2, not '%3'").arg(QLatin1String(option), what, given),
            kJournalUsage};
}

std::optional<qint64> medicineOption(const CommandWords& words, const QString& what) {
    if (!words.has("--medicine")) {
        return std::nullopt;
    }
    const QString given = words.value("--medicine");
    static const QRegularExpression digits(QRegularExpression::anchoredPattern("[0-9]{1,10}"));
    const qint64 id = given.toLongLong();
    if (!digits.match(given).hasMatch() || id > kLargestMedicine) {
        throw badValue("--medicine", what, given);
    }
    return id;
}

// A local date; invalid when the option is not given.
QDate dateOption(const CommandWords& words, const char* option, const QString& what) {
    if (!words.has(option)) {
        return {};
    }
    const QString given = words.value(option);
    // The format takes exactly four, two and two ASCII digits.
    const QDate date = QDate::fromString(given, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) {
        throw badValue(option, what, given);
    }
    return date;
}

int journal(const QStringList& args) {
    const QString date = QStringLiteral("a date YYYY-MM-DD");
    const QString medicine =
        QStringLiteral("a medicine number LEK_ID from 0 to %1").arg(kLargestMedicine);
    const CommandWords words = parseWords(args,
                                          {{"--medicine", medicine},
                                           {"--from", date},
                                           {"--to", date},
                                           {"--csv", QStringLiteral("a FILE")}},
                                          kJournalUsage);
    checkPlaces(words, {QStringLiteral("STORE")}, 1, kJournalUsage);
    const std::optional<qint64> medicineId = medicineOption(words, medicine);
    const QDate from = dateOption(words, "--from", date);
    const QDate to = dateOption(words, "--to", date);
    if (from.isValid() && to.isValid() && from > to) {
        throw UsageError{QStringLiteral("'--from' %1 is after '--to' %2")
                             .arg(words.value("--from"), words.value("--to")),
                         kJournalUsage};
    }
    const engine::JournalQuery query = journalQuery(medicineId, from, to);
    if (!words.has("--csv")) {
        printLines(JournalReport(words.places[0], query).terminalLines());
        return ExitOk;
    }
    const QString file = words.value("--csv");
    Progress progress(QStringLiteral("exporting the journal"));
    const JournalReport report(words.places[0], query);
    report.writeCsv(file, progress);
    progress.finish();
    printLine(stdout, QStringLiteral("%1: %2 entries").arg(file).arg(report.rowCount()));
    return ExitOk;
}

int check(const QStringList& args) {
    const CommandWords words = parseWords(args, {}, kCheckUsage);
    checkPlaces(words, {QStringLiteral("STORE")}, 1, kCheckUsage);
    const JournalCheck result(words.places[0]);
    const QStringList faults = result.faults();
    if (!faults.isEmpty()) {
        printLines(faults);
        return ExitFailed;
    }
    const qint64 count = result.medicineCount();
    printLine(stdout,
              QStringLiteral("%1: the journal and the balances of %2 %3 agree")
                  .arg(result.location())
                  .arg(count)
                  .arg(count == 1 ? QStringLiteral("medicine") : QStringLiteral("medicines")));
    return ExitOk;
}

int alias(const QStringList& args) {
    const QString command = args.value(0);
    if (args.isEmpty()) {
        throw UsageError{QStringLiteral("no alias command given"), kAliasUsage};
    }
    if (command == QLatin1String("set")) {
        const CommandWords words = parseWords(args.mid(1), {}, kAliasUsage);
        checkPlaces(words, {QStringLiteral("NAME"), QStringLiteral("DIR")}, 2, kAliasUsage);
        const QString& name = words.places[0];
        const QString& place = words.places[1];
        const QString directory = engine::namesServer(place) ? place : existingDirectory(place);
        engine::AliasRegistry::define(name, directory);
        printLine(stdout, name + QLatin1Char('=') + directory);
        return ExitOk;
    }
    if (command != QLatin1String("show")) {
        throw UsageError{QStringLiteral("unknown alias command '%1'").arg(command), kAliasUsage};
    }
    const CommandWords words = parseWords(args.mid(1), {}, kAliasUsage);
    checkPlaces(words, {QStringLiteral("NAME")}, 0, kAliasUsage);
    if (!words.places.isEmpty()) {
        const QString& name = words.places[0];
        const std::optional<QString> directory = engine::AliasRegistry::target(name);
        if (!directory) {
            throw Error(QStringLiteral("alias '%1' is not defined in %2")
                            .arg(name, engine::AliasRegistry::registryPath()));
        }
        printLine(stdout, name + QLatin1Char('=') + engine::AliasRegistry::shown(*directory));
        return ExitOk;
    }
    const QMap<QString, QString> aliases = engine::AliasRegistry::all();
    for (auto it = aliases.cbegin(); it != aliases.cend(); ++it) {
        printLine(stdout, it.key() + QLatin1Char('=') + engine::AliasRegistry::shown(it.value()));
    }
    return ExitOk;
}

} // namespace

int runAdmin(const QStringList& arguments) {
    try {
        const QString command = arguments.value(0);
        const QStringList rest = arguments.mid(1);
        if (arguments.isEmpty()) {
            throw UsageError{QStringLiteral("no command given")};
        }
        // --version alone the program answers itself, before it comes here.
        const bool help = command == QLatin1String("--help") || command == QLatin1String("-h");
        if ((help || command == QLatin1String("--version")) && !rest.isEmpty()) {
            throw UsageError{QStringLiteral("unexpected '%1'").arg(rest[0])};
        }
        if (help) {
            std::puts(kUsage);
            return ExitOk;
        }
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
        if (command == QLatin1String("journal")) {
            return journal(rest);
        }
        if (command == QLatin1String("check")) {
            return check(rest);
        }
        throw UsageError{looksLikeOption(command)
                             ? QStringLiteral("unknown option '%1'").arg(command)
                             : QStringLiteral("unknown command '%1'").arg(command)};
    } catch (const UsageError& error) {
        printLine(
            stderr,
            QStringLiteral("apteka-admin: %1; %2").arg(error.problem, QLatin1String(error.usage)));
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
