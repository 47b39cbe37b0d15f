#pragma once

#include "data/engine/Storage.h"

#include <QString>
#include <memory>

namespace apteka::engine {

// What an alias names: a PostgreSQL connection URI (postgresql://... or postgres://...)
// or else a directory of table files.
bool namesServer(const QString& aliasTarget);

// The storage an alias names. A server is connected to at once (its failure raises
// DatabaseError with the server's reason); a directory is not checked here.
std::unique_ptr<Storage> openStorage(const QString& aliasTarget);

// The tables as files in one directory (not checked here).
std::unique_ptr<Storage> tableDirectory(const QString& directory);

} // namespace apteka::engine
