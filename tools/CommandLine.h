#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <initializer_list>

namespace apteka::tools {

// Bad command line: exit code 2, with what is wrong and the usage of the command.
struct UsageError {
    QString problem;
    const char* usage;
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

void printLine(FILE* stream, const QString& text);
void printLines(const QStringList& lines);
// The absolute path of a directory that exists; FileError otherwise.
QString existingDirectory(const QString& path);

} // namespace apteka::tools
