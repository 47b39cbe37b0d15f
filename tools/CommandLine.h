#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <initializer_list>

namespace apteka::tools {

struct CsvDialect;

// Bad command line: exit code 2, with what is wrong and the usage of the command.
struct UsageError {
    QString problem;
    const char* usage; // without a known command, where the help is
};

// A word meant as an option, also one whose dashes a word processor made into a dash or a
// minus sign: taken for a directory it would be made as one.
bool looksLikeOption(const QString& word);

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
                        const char* usage);
// The places a command takes, by name; those after `required` may be left out.
void checkPlaces(const CommandWords& words, const QStringList& names, qsizetype required,
                 const char* usage);

// The value of --dialect (rfc4180 when it is not given); UsageError for another.
CsvDialect dialectOption(const CommandWords& words, const char* usage);
// How --dialect is described in messages and in parseWords.
QString dialectValues();

// One line to the stream, or FileError when it cannot be written (a full disk, a closed pipe):
// a report that did not arrive is a failure too.
void printLine(FILE* stream, const QString& text);
void printLines(const QStringList& lines);
// What stays buffered for standard output, written out; FileError when any of it was lost.
void finishOutput();
// A line on standard error, where nothing is left to tell when it cannot be written.
void printError(const QString& text);
// The absolute path of a directory that exists; FileError otherwise.
QString existingDirectory(const QString& path);
// The store room a command is given: a PostgreSQL URI as it is, an existing directory as its
// absolute path, otherwise the target of the alias of that name (FileError when there is none).
QString storePlace(const QString& word);

} // namespace apteka::tools
