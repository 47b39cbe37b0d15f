#pragma once

#include "data/engine/Schema.h"
#include "data/engine/Storage.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <vector>

namespace apteka::schema {

// The three tables of the store room as the program knows them: file names, fields
// and indexes (in engine order).
QString categoriesFileName(); // "kategorii.db"
QString medicinesFileName();  // "lek_list.DB"
QString stockFileName();      // "sklad.db"
// The three file names, categories first.
QStringList standardFileNames();

engine::TableSchema categoriesSchema();
engine::TableSchema medicinesSchema();
engine::TableSchema stockSchema();
// The schema of one of the three file names (exact case); nullopt for any other name.
std::optional<engine::TableSchema> standardSchema(const QString& fileName);

// The three tables' definitions, categories first.
std::vector<engine::TableDefinition> standardTables();

// Creates the three tables, empty, where the storage keeps them; fails when one exists.
void createStandardTables(const engine::Storage& storage);

// Rows of a table, values in schema field order.
using Rows = std::vector<std::vector<QVariant>>;

} // namespace apteka::schema
