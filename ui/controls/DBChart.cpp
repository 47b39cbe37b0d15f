#include "DBChart.h"

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <utility>

namespace apteka::ui {

DBChart::DBChart(QWidget* parent) : BarChart(parent) {
    link_.onActiveChanged = [this](bool active) {
        if (!active)
            keepPoints();
        else if (!followLookups())
            fill();
    };
    link_.onBrowseAfterUpdate = [this] { refill(); };
}

void DBChart::setTable(dataset::Table* table) {
    filledFrom_.reset();
    keptFrom_.reset();
    kept_.clear();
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

// The point of a record whose X, Y and label read `values`, as a filling reads it.
ChartPoint pointOf(const std::vector<QVariant>& values, const dataset::Field& label) {
    return ChartPoint{values[0].toDouble(), values[1].toDouble(), label.displayTextOf(values[2]),
                      values[1].isValid()};
}

} // namespace

std::vector<const dataset::Field*> DBChart::valueFieldsOfTable() const {
    const dataset::Table* table = link_.table();
    std::vector<const dataset::Field*> fields{table->FindField(xField_), table->FindField(yField_),
                                              table->FindField(labelField_)};
    if (std::find(fields.begin(), fields.end(), nullptr) != fields.end())
        return {};
    return fields;
}

void DBChart::noteReading() {
    Reading reading{link_.table()->MarkView(), valueFieldsOfTable(), {}};
    for (const dataset::Field* field : reading.fields)
        reading.lookups.push_back(field->IsLookup() ? field->lookupCache().mark() : 0);
    filledFrom_ = std::move(reading);
}

void DBChart::refill() {
    if (!followPosts()) {
        fill();
        return;
    }
    noteReading();
    link_.table()->CentreCurrentRecord();
}

bool DBChart::followPosts() {
    const dataset::Table* table = link_.table();
    const std::vector<const dataset::Field*> fields = valueFieldsOfTable();
    if (!filledFrom_ || fields.empty() || fields != filledFrom_->fields)
        return false;
    const auto posted = table->PostedSince(filledFrom_->view, fields);
    if (!posted)
        return false;
    BarSeries* points = series();
    for (const dataset::Table::PostedReading& reading : *posted) {
        if (reading.Changed) {
            if (!points->movePoint(pointOf(reading.Before, *fields[2]),
                                   pointOf(reading.After, *fields[2])))
                return false;
        } else if (reading.Moved) {
            // Points of equal X stand in the order of the records.
            if (!points->eachXOwn())
                return false;
        }
    }
    return true;
}

void DBChart::keepPoints() {
    kept_.clear();
    keptFrom_ = std::exchange(filledFrom_, std::nullopt);
    if (keptFrom_)
        series()->swapPoints(kept_);
    else
        series()->clear();
}

bool DBChart::followLookups() {
    const std::optional<Reading> kept = std::exchange(keptFrom_, std::nullopt);
    const dataset::Table* table = link_.table();
    const std::vector<const dataset::Field*> fields = valueFieldsOfTable();
    if (!kept || fields.empty() || fields != kept->fields || table->MarkView() != kept->view)
        return false;
    const dataset::Field* changed = nullptr;
    std::vector<dataset::LookupCache::Change> changes;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!fields[i]->IsLookup())
            continue;
        auto since = fields[i]->lookupCache().changesSince(kept->lookups[i]);
        if (!since || (changed && changed != fields[i] && !since->empty()))
            return false;
        if (!since->empty()) {
            changed = fields[i];
            changes = std::move(*since);
        }
    }
    series()->swapPoints(kept_);
    kept_.clear();
    for (const dataset::LookupCache::Change& change : changes) {
        auto records = table->RecordsOfLookupKey(changed, change.Key, fields);
        if (!records)
            return false;
        for (std::vector<QVariant>& after : *records) {
            std::vector<QVariant> before = after;
            for (size_t i = 0; i < fields.size(); ++i)
                if (fields[i] == changed) {
                    before[i] = change.Before;
                    after[i] = change.After;
                }
            if (!series()->movePoint(pointOf(before, *fields[2]), pointOf(after, *fields[2])))
                return false;
        }
    }
    noteReading();
    link_.table()->CentreCurrentRecord();
    return true;
}

void DBChart::fill() {
    const WaitCursor waiting;
    series()->clear();
    filledFrom_.reset();
    const dataset::Table* table = link_.table();
    const dataset::Field* x = table->FindField(xField_);
    const dataset::Field* y = table->FindField(yField_);
    const dataset::Field* label = table->FindField(labelField_);
    ChartColumns columns;
    if (x && y && label) {
        // The records in the order the table reads them fastest are in X order when each X is
        // above the one before: no sorting then, and no equal X, which would stand in the
        // order of the records. Otherwise the points are read where the records stand.
        using Order = dataset::Table::RecordOrder;
        std::vector<uint8_t> xPresent;
        table->RecordNumbers(x, columns.x, xPresent, Order::Fastest);
        const Order order = std::adjacent_find(columns.x.begin(), columns.x.end(),
                                               std::greater_equal<>()) == columns.x.end()
                                ? Order::Fastest
                                : Order::View;
        // The readings only read the table: a big one runs them side by side.
        const auto policy =
            table->RecordCount() > 50'000 ? std::launch::async : std::launch::deferred;
        auto ys = std::async(policy,
                             [&] { table->RecordNumbers(y, columns.y, columns.coloured, order); });
        if (order == Order::View)
            table->RecordNumbers(x, columns.x, xPresent, order);
        if (label == x && labelsAreTheNumbers(*x, columns.x)) {
            columns.labelsAreX = true;
            columns.labelled = std::move(xPresent);
        } else {
            table->RecordDisplayTexts(label, columns.labelText, columns.labelEnds, order);
        }
        ys.get();
    }
    series()->setColumns(std::move(columns));
    noteReading();
    // Back on the remembered record, which the reading never left: the grids show it centred.
    link_.table()->CentreCurrentRecord();
}

} // namespace apteka::ui
