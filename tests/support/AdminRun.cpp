/*
 * Finds the apteka-admin executable, from APTEKA_BINARY_DIR or else relative to the running test,
 * and runs it to its end with its own configuration directory, collecting exit code and output.
 */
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

AdminResult runAdmin(const QStringList& arguments, const QString& configHome) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    process.setProcessEnvironment(env);
    process.start(adminProgram(), arguments);
    // Also false when the program could not start. After a timeout the second wait reaps the
    // killed process, and the default result carries -1.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace apteka::test
