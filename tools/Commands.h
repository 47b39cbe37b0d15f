#pragma once

#include "tools/AdminCommands.h"

#include <QStringList>

namespace apteka::tools {

// The commands of apteka-admin, each given the words after its name; each returns its exit
// code and raises UsageError (CommandLine.h) for a bad command line, Error for a failure.
int initCommand(const QStringList& args);
int copyCommand(const QStringList& args);
int importCommand(const QStringList& args);
int exportCommand(const QStringList& args);
int journalCommand(const QStringList& args);
int checkCommand(const QStringList& args);
int aliasCommand(const QStringList& args);
int printCommand(const QStringList& args);
int backupCommand(const QStringList& args);
int restoreCommand(const QStringList& args);

// Each command's usage line, "usage: apteka-admin <command> ...".
extern const char kInitUsage[];
extern const char kCopyUsage[];
extern const char kImportUsage[];
extern const char kExportUsage[];
extern const char kAliasUsage[];
extern const char kPrintUsage[];
extern const char kJournalUsage[];
extern const char kCheckUsage[];
extern const char kBackupUsage[];
extern const char kRestoreUsage[];

} // namespace apteka::tools
