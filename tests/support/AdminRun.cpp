#include "tests/support/AdminRun.h"

#include <QCoreApplication>
#include <QProcess>

namespace apteka::test {

QString adminProgram() {
    QString binaryDir = qEnvironmentVariable("APTEKA_BINARY_DIR");
    if (binaryDir.isEmpty()) {
        binaryDir = QCoreApplication::applicationDirPath() + QStringLiteral("/../..");
    }
    return binaryDir + QStringLiteral("/tools/apteka-admin");
}

QProcessEnvironment withConfigHome(const QString& configHome) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    return env;
}

ProgramResult runProgram(const QString& program, const QStringList& arguments,
                         const QProcessEnvironment& environment, const QString& workingDir) {
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingDir.isEmpty()) {
        process.setWorkingDirectory(workingDir);
    }
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

ProgramResult runAdmin(const QStringList& arguments, const QString& configHome,
                       const QString& workingDir) {
    return runProgram(adminProgram(), arguments, withConfigHome(configHome), workingDir);
}

} // namespace apteka::test
