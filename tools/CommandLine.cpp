#include "tools/CommandLine.h"

#include "data/engine/AliasRegistry.h"
#include "data/engine/OpenStorage.h"
#include "data/errors/Errors.h"
#include "tools/CsvExport.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace apteka::tools {

bool looksLikeOption(const QString& word) {
    return word.startsWith(u'-') || word.startsWith(u'\u2013') || word.startsWith(u'\u2014') ||
           word.startsWith(u'\u2212');
}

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

CsvDialect dialectOption(const CommandWords& words, const char* usage) {
    if (!words.has("--dialect")) {
        return {};
    }
    const QString given = words.value("--dialect");
    const std::optional<CsvDialect> dialect = CsvDialect::named(given);
    if (!dialect) {
        throw UsageError{
            QStringLiteral("'--dialect' needs %1, not '%2'").arg(dialectValues(), given), usage};
    }
    return *dialect;
}

QString dialectValues() {
    return QStringLiteral("rfc4180 or ru");
}

void checkPlaces(const CommandWords& words, const QStringList& names, qsizetype required,
                 const char* usage) {
    if (words.places.size() < required) {
        throw UsageError{QStringLiteral("no %1 given").arg(names[words.places.size()]), usage};
    }
    if (words.places.size() > names.size()) {
        throw UsageError{QStringLiteral("unexpected '%1'").arg(words.places[names.size()]), usage};
    }
}

namespace {

[[noreturn]] void outputLost(FILE* stream, int error) {
    throw FileError(QStringLiteral("cannot write to standard %1: %2")
                        .arg(stream == stderr ? QStringLiteral("error") : QStringLiteral("output"),
                             error != 0 ? QString::fromLocal8Bit(std::strerror(error))
                                        : QStringLiteral("an earlier write failed")));
}

} // namespace

void printLine(FILE* stream, const QString& text) {
    const QByteArray line = text.toLocal8Bit() + '\n';
    errno = 0;
    if (std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stream) !=
            static_cast<size_t>(line.size()) ||
        std::ferror(stream)) {
        outputLost(stream, errno);
    }
}

void finishOutput() {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        outputLost(stdout, errno);
    }
}

void printError(const QString& text) {
    std::fputs((text.toLocal8Bit() + '\n').constData(), stderr);
}

QString existingDirectory(const QString& path) {
    const QFileInfo info(path);
    if (!info.isDir()) {
        throw FileError(QStringLiteral("no such directory: %1").arg(path));
    }
    return QDir::cleanPath(info.absoluteFilePath());
}

QString storePlace(const QString& word) {
    if (engine::namesServer(word)) {
        return word;
    }
    const QFileInfo info(word);
    if (info.isDir()) {
        return QDir::cleanPath(info.absoluteFilePath());
    }
    // Alias names hold no '/': a path is not looked up, so a registry it cannot read is no
    // matter to it.
    if (!word.contains(u'/')) {
        if (std::optional<QString> target = engine::AliasRegistry::target(word)) {
            return *std::move(target);
        }
    }
    throw FileError(QStringLiteral("no such directory or alias: %1").arg(word));
}

void printLines(const QStringList& lines) {
    for (const QString& line : lines) {
        printLine(stdout, line);
    }
}

} // namespace apteka::tools
