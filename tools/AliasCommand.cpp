#include "tools/Commands.h"

#include "data/engine/AliasRegistry.h"
#include "data/engine/OpenStorage.h"
#include "tools/CommandLine.h"

namespace apteka::tools {

const char kAliasUsage[] = "usage: apteka-admin alias set NAME DIR|URI | alias show [NAME]";

int aliasCommand(const QStringList& args) {
    const QString command = args.value(0);
    if (args.isEmpty()) {
        throw UsageError{QStringLiteral("no alias command given"), kAliasUsage};
    }
    if (command == QLatin1String("set")) {
        const CommandWords words = parseWords(args.mid(1), {}, kAliasUsage);
        checkPlaces(words, {QStringLiteral("NAME"), QStringLiteral("DIR")}, 2, kAliasUsage);
        const QString& name = words.places[0];
        const QString& place = words.places[1];
        if (!engine::AliasRegistry::isValidName(name)) {
            throw UsageError{engine::AliasRegistry::invalidNameMessage(name), kAliasUsage};
        }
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

} // namespace apteka::tools
