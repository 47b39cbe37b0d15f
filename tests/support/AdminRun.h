#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace apteka::test {

// The apteka-admin of this build tree.
QString adminProgram();

// How a program ended and what it printed.
struct ProgramResult {
    int exitCode = -1; // -1: it crashed or did not end
    QString out;
    QString err;
};

// This process's environment with XDG_CONFIG_HOME at `configHome`: the alias registry a
// program started in it reads.
QProcessEnvironment withConfigHome(const QString& configHome);

// Runs `program` in `environment`, in `workingDir` unless it is empty, with stdout and stderr
// as pipes. One that has not ended after two minutes is killed.
ProgramResult runProgram(const QString& program, const QStringList& arguments,
                         const QProcessEnvironment& environment,
                         const QString& workingDir = QString());

// Runs apteka-admin with XDG_CONFIG_HOME at `configHome`.
ProgramResult runAdmin(const QStringList& arguments, const QString& configHome,
                       const QString& workingDir = QString());

} // namespace apteka::test
