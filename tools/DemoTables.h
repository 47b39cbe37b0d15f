#pragma once

#include "data/schema/StandardTables.h"

#include <QString>

namespace apteka::tools {

// A believable small store room; values in schema field order. One medicine has no
// stock record and one has a balance of 0.
struct DemoData {
    schema::Rows categories;
    schema::Rows medicines;
    schema::Rows stock;
};
DemoData demoData();
// Adds the demo rows to the (empty) standard tables in the directory.
void fillDemoTables(const QString& directory);

} // namespace apteka::tools
