#include "DBChart.h"

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <future>

namespace apteka::ui {

DBChart::DBChart(QWidget* parent) : BarChart(parent) {
    link_.onActiveChanged = [this](bool active) {
        if (active) {
            fill();
        } else {
            filledFrom_.reset();
            series()->clear();
        }
    };
    link_.onBrowseAfterUpdate = [this] { refill(); };
}

void DBChart::setTable(dataset::Table* table) {
    filledFrom_.reset();
    link_.setTable(table);
}

void DBChart::setValueFields(QString xField, QString yField, QString labelField) {
    xField_ = std::move(xField);
    yField_ = std::move(yField);
    labelField_ = std::move(labelField);
}

namespace {

// The hourglass while a filling runs, restored however it ends.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// An integer field shows a whole number as the number itself, which a double holds exactly
// below 2^53; a null's 0 is never shown.
bool labelsAreTheNumbers(const dataset::Field& field, const std::vector<double>& numbers) {
    return engine::typeGroup(field.DataType()) == engine::TypeGroup::Integer &&
           std::all_of(numbers.begin(), numbers.end(), [](double number) {
               return number == std::floor(number) && std::fabs(number) < 9007199254740992.0;
           });
}

} // namespace

void DBChart::refill() {
    if (!followPosts()) {
        fill();
        return;
    }
    filledFrom_ = link_.table()->MarkView();
    link_.table()->CentreCurrentRecord();
}

bool DBChart::followPosts() {
    const dataset::Table* table = link_.table();
    const dataset::Field* x = table->FindField(xField_);
    const dataset::Field* y = table->FindField(yField_);
    const dataset::Field* label = table->FindField(labelField_);
    if (!filledFrom_ || !x || !y || !label)
        return false;
    const auto posted = table->PostedSince(*filledFrom_, {x, y, label});
    if (!posted)
        return false;
    BarSeries* points = series();
    auto pointOf = [&](const std::vector<QVariant>& values) {
        return ChartPoint{values[0].toDouble(), values[1].toDouble(),
                          label->displayTextOf(values[2]), values[1].isValid()};
    };
    for (const dataset::Table::PostedReading& reading : *posted) {
        if (reading.Changed) {
            if (!points->movePoint(pointOf(reading.Before), pointOf(reading.After)))
                return false;
        } else if (reading.Moved) {
            // Points of equal X stand in the order of the records.
            const std::vector<double>& xs = points->xValues();
            if (std::adjacent_find(xs.begin(), xs.end()) != xs.end())
                return false;
        }
    }
    return true;
}

void DBChart::fill() {
    const WaitCursor waiting;
    series()->clear();
    filledFrom_.reset();
    const dataset::Table* table = link_.table();
    const dataset::Table::ViewMark readFrom = table->MarkView();
    const dataset::Field* x = table->FindField(xField_);
    const dataset::Field* y = table->FindField(yField_);
    const dataset::Field* label = table->FindField(labelField_);
    ChartColumns columns;
    if (x && y && label) {
        // Read where the records stand, column by column; the table's position does not move.
        // The readings only read the table: a big one runs them side by side.
        const auto policy =
            table->RecordCount() > 50'000 ? std::launch::async : std::launch::deferred;
        auto ys = std::async(policy, [&] { table->RecordNumbers(y, columns.y, columns.coloured); });
        std::vector<uint8_t> xPresent;
        table->RecordNumbers(x, columns.x, xPresent);
        if (label == x && labelsAreTheNumbers(*x, columns.x)) {
            columns.labelsAreX = true;
            columns.labelled = std::move(xPresent);
        } else {
            table->RecordDisplayTexts(label, columns.labelText, columns.labelEnds);
        }
        ys.get();
    }
    series()->setColumns(std::move(columns));
    filledFrom_ = readFrom;
    // Back on the remembered record, which the reading never left: the grids show it centred.
    link_.table()->CentreCurrentRecord();
}

} // namespace apteka::ui
