#pragma once

#include "ControlLink.h"
#include "data/dataset/Table.h"
#include "ui/controls/BarChart.h"

#include <QString>
#include <optional>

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
    // After a post: a filling, unless the points can follow the posted records.
    void refill();
    // Each point of a record an edit posted since the filling reads as a filling would read
    // it; false when only a filling shows the records as they are.
    bool followPosts();

    ControlLink link_;
    QString xField_, yField_, labelField_;
    // The view as the points were read from it.
    std::optional<dataset::Table::ViewMark> filledFrom_;
};

} // namespace apteka::ui
