#pragma once

#include "ControlLink.h"
#include "data/dataset/Table.h"
#include "ui/controls/BarChart.h"

#include <QString>
#include <optional>
#include <vector>

namespace apteka::ui {

// The data-bound stock chart: its series holds one point per record of a table, read from
// three of its fields. Filled when the table opens and when it returns to browse after its
// controls' texts were taken in, emptied when it closes. After a filling the table's grids
// show its current record in their middle.
class DBChart : public BarChart {
    Q_OBJECT
public:
    explicit DBChart(QWidget* parent = nullptr);

    // The table the points come from, itself and not a data source; null lets go of it.
    void setTable(dataset::Table* table);
    // The fields of each point's X, Y and label.
    void setValueFields(QString xField, QString yField, QString labelField);

    // Reads every point anew.
    void fill();

private:
    // What the points were read from: the view, the X, Y and label fields, and the cache of
    // each of them that is a lookup field (0 for the others).
    struct Reading {
        dataset::Table::ViewMark view;
        std::vector<const dataset::Field*> fields;
        std::vector<dataset::LookupCache::Mark> lookups;
    };

    // The X, Y and label fields; empty unless the table has all three.
    std::vector<const dataset::Field*> valueFieldsOfTable() const;
    void noteReading();
    // After a post: a filling, unless the points can follow the posted records.
    void refill();
    // Each point of a record an edit posted since the filling reads as a filling would read
    // it; false when only a filling shows the records as they are.
    bool followPosts();
    // While the table is closed its points are kept aside; at the opening each reads as a
    // filling would read it, when the view is as it was and only lookup results changed, in
    // one lookup field; false when only a filling shows the records as they are.
    void keepPoints();
    bool followLookups();

    ControlLink link_;
    QString xField_, yField_, labelField_;
    // What the points shown were read from.
    std::optional<Reading> filledFrom_;
    BarSeries kept_;
    std::optional<Reading> keptFrom_;
};

} // namespace apteka::ui
