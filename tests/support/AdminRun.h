#pragma once

#include <QString>
#include <QStringList>

namespace apteka::test {

// The apteka-admin of this build tree.
QString adminProgram();

struct AdminResult {
    int exitCode = -1; // -1: it crashed or did not end
    QString out;
    QString err;
};

// Runs apteka-admin with XDG_CONFIG_HOME at `configHome`, stdout and stderr as pipes.
AdminResult runAdmin(const QStringList& arguments, const QString& configHome);

} // namespace apteka::test
