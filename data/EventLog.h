#pragma once

#include <QString>

namespace apteka {

// What the program told the clerk and every booking it made, one line each, on standard error
// and in $XDG_STATE_HOME/apteka/apteka.log (~/.local/state/apteka/apteka.log when unset): what
// support asks for when a clerk says "the program told me something". The file is kept under a
// megabyte: when it grows past that it becomes apteka.log.1, replacing the one before.
class EventLog {
public:
    static QString path();
    // Writes "time what" as one line; a log that cannot be written is no reason to stop.
    static void write(const QString& what);
};

} // namespace apteka
