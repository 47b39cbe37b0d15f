#pragma once

#include "data/engine/Schema.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <vector>

namespace apteka::engine {

// The three tables of the store room as the program knows them: file names, fields
// and indexes (in engine order), and a small demo filling.
QString categoriesFileName(); // "kategorii.db"
QString medicinesFileName();  // "lek_list.DB"
QString stockFileName();      // "sklad.db"
// The three file names, categories first.
QStringList standardFileNames();

TableSchema categoriesSchema();
TableSchema medicinesSchema();
TableSchema stockSchema();
// The schema of one of the three file names (exact case); nullopt for any other name.
std::optional<TableSchema> standardSchema(const QString& fileName);

// Creates the three tables, empty, in an existing directory; fails when one exists.
void createStandardTables(const QString& directory);

using Rows = std::vector<std::vector<QVariant>>;

// A believable small store room; values in schema field order. One medicine has no
// stock record and one has a balance of 0.
struct DemoData {
    Rows categories;
    Rows medicines;
    Rows stock;
};
DemoData demoData();
// Adds the demo rows to the (empty) standard tables in the directory.
void fillDemoTables(const QString& directory);

} // namespace apteka::engine
