#pragma once

#include "data/engine/Schema.h"
#include "tools/ParadoxTable.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace apteka::engine {
class TableReplacement;
}

namespace apteka::tools {

class Progress;

// The three tables of a store room kept as Paradox files, brought into tables of the
// standard schema. Fields are found by name whatever their letter case and must be of a
// type that maps to the field's type group (alpha to text; short and long to integers;
// money and number to Currency and Float); other fields are left out.
class ParadoxImport {
public:
    // What went into one table.
    struct Result {
        QString source;   // the Paradox file
        QString fileName; // the standard file name
        qint64 rows = 0;
        qint64 cutTexts = 0; // texts longer than their field, cut to its size
    };

    // Finds kategorii.db, lek_list.DB and sklad.db in `source` (by exact name, else whatever
    // their letter case), opens them and matches their fields. Raises Error naming the file
    // (and field) when one is missing, is not a readable Paradox table or lacks a field.
    // Texts are read in `codePage`; without it, in the one each header names, and a table
    // whose texts look like another code page's there is refused, naming both.
    ParadoxImport(const QString& source, std::optional<int> codePage);
    ~ParadoxImport();
    ParadoxImport(const ParadoxImport&) = delete;
    ParadoxImport& operator=(const ParadoxImport&) = delete;

    // Records of the three tables together.
    qint64 recordCount() const;

    // Adds the records to the new, empty standard tables. A record that does not fit (a
    // number out of range, a key given twice, unreadable data) raises Error naming the file,
    // the record and the field; what was written before is the caller's to discard.
    std::vector<Result> writeInto(engine::TableReplacement& tables, Progress& progress);

private:
    struct Source {
        QString fileName;
        engine::TableSchema schema;
        std::unique_ptr<ParadoxTable> table;
        std::vector<const ParadoxTable::Field*> fields; // in schema order
    };
    Result copy(Source& source, engine::TableReplacement& tables, Progress& progress);

    std::vector<Source> sources_;
};

} // namespace apteka::tools
