#pragma once

#include "ControlLink.h"
#include "data/dataset/Table.h"

#include <optional>

namespace apteka::ui {

class DBChart;

// Feeds a chart's series from a table: filled when the table opens and when it
// returns to browse after its controls' texts were taken in, emptied when it closes.
// After a filling the table's grids show its current record in their middle.
class ChartSource {
public:
    ChartSource(DBChart* chart, dataset::Table* table, QString xField, QString yField,
                QString labelField);

    void fill();

private:
    // After a post: a filling, unless the points can follow the posted records.
    void refill();
    // Each point of a record an edit posted since the filling reads as a filling would read
    // it; false when only a filling shows the records as they are.
    bool followPosts();

    DBChart* chart_;
    ControlLink link_;
    QString xField_, yField_, labelField_;
    // The view as the points were read from it.
    std::optional<dataset::Table::ViewMark> filledFrom_;
};

} // namespace apteka::ui
