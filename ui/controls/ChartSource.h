#pragma once

#include "ControlLink.h"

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
    DBChart* chart_;
    ControlLink link_;
    QString xField_, yField_, labelField_;
};

} // namespace apteka::ui
