#pragma once

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace apteka::engine::tableswap {

// New table files are made in a scratch directory inside the tables' directory, named so.
QString scratchPattern();

// Moves the complete, closed files `fileNames` from `scratch` into `directory`, all of them or
// none: a marker in the scratch names them, synced, before the first rename, and a process
// killed half-way leaves the rest to finishLeftOvers. An old file and its companions (journal,
// write-ahead log, shared memory, record locks) go into the scratch first: none of them is
// ever beside a new file. A failure puts the old files back and raises FileError; when even
// that fails, the scratch is kept for the next opening to finish.
void place(const QDir& directory, QTemporaryDir& scratch, const QStringList& fileNames);

// Finishes the replacements in `directory` that a process killed half-way through place()
// left, and removes the scratch directories of replacements that are over or never began
// moving. One that a live process is moving is waited for. Run before the tables are read.
void finishLeftOvers(const QDir& directory);

} // namespace apteka::engine::tableswap
