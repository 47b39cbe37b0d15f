#pragma once

#include "data/engine/Storage.h"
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
// Adds the demo rows to the (empty) standard tables of the storage.
void fillDemoTables(const engine::Storage& storage);

} // namespace apteka::tools
