#pragma once

// Table files copied at one moment with SQLite's online backup. Included inside data/engine only.

#include "data/engine/Storage.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace apteka::engine::sqlite {

// The tables of `directory` as they all stood at one moment: each file is held under a read
// lock until every one of them is copied, so that a write to any of them lands wholly before
// or wholly after. Writers wait meanwhile, as for any reader.
std::vector<TableSnapshot> snapshotFiles(const QString& directory, const QStringList& fileNames);

} // namespace apteka::engine::sqlite
