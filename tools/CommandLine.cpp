#include "tools/CommandLine.h"

#include "data/errors/Errors.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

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

void printLines(const QStringList& lines) {
    for (const QString& line : lines) {
        printLine(stdout, line);
    }
}

} // namespace apteka::tools
