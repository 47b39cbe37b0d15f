#pragma once

#include <QString>
#include <QStringList>
#include <span>

namespace apteka::tools {

// One argument or option of a command as its help tells it.
struct OptionHelp {
    const char* term; // "STORE", "--generate N"
    const char* text;
};

// A command of apteka-admin: what runs it and what its help says.
struct AdminCommand {
    const char* name;
    int (*run)(const QStringList& args);
    const char* usage;   // the usage its bad command lines name
    const char* summary; // its line in the list of commands
    const char* description;
    std::span<const OptionHelp> options;
};

// Every command, in the order the program's help lists them.
std::span<const AdminCommand> adminCommands();
// The command of that name, or nullptr.
const AdminCommand* findCommand(const QString& name);

// What a command line without a known command is told instead of a usage.
extern const char kHelpPointer[];

// What `apteka-admin --help` prints.
QStringList adminHelp();
// What `apteka-admin COMMAND --help` prints.
QStringList commandHelp(const AdminCommand& command);

} // namespace apteka::tools
