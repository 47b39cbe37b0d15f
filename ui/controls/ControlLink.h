/*
 * Passes a table's notifications on to whichever handlers a control has set, so the control needs
 * no link class of its own. setTable moves the registration from one table to another. A control
 * sets its handlers first and calls setTable last, as ChartSource does.
 */
#pragma once

#include "data/dataset/DataLink.h"
#include "data/dataset/DataSource.h"
#include "data/dataset/Table.h"

#include <functional>

namespace apteka::ui {

// A control's link to the table behind a data source: forwards the table's
// notifications to the control's handlers and unregisters itself when it goes.
class ControlLink : public dataset::DataLink {
public:
    ControlLink() = default;
    // The table is not owned, yet this calls into it: it has to be alive still, or replaced
    // through setTable before.
    ~ControlLink() override { setTable(nullptr); }
    ControlLink(const ControlLink&) = delete;
    ControlLink& operator=(const ControlLink&) = delete;

    // Takes the table the source has at this moment; a null source detaches the link.
    void setDataSource(dataset::DataSource* source) {
        setTable(source ? source->DataSet() : nullptr);
    }
    void setTable(dataset::Table* table) {
        if (table_)
            table_->RemoveLink(this);
        // Set before AddLink, so a handler running during the registration already sees the new
        // table.
        table_ = table;
        if (table_)
            table_->AddLink(this);
    }
    dataset::Table* table() const { return table_; }
    bool active() const { return table_ && table_->Active(); }

    std::function<void(bool)> onActiveChanged;
    std::function<void()> onDataSetChanged;
    std::function<void()> onRecordScrolled;
    std::function<void(dataset::Field*)> onRecordChanged;
    std::function<void()> onEditingChanged;
    std::function<void()> onUpdateData;
    std::function<void()> onBrowseAfterUpdate;
    std::function<void(dataset::Field*)> onFocusField;
    std::function<void()> onCentreCurrentRecord;

    void activeChanged(bool active) override { call(onActiveChanged, active); }
    void dataSetChanged() override { call(onDataSetChanged); }
    void recordScrolled() override { call(onRecordScrolled); }
    void recordChanged(dataset::Field* field) override { call(onRecordChanged, field); }
    void editingChanged() override { call(onEditingChanged); }
    void updateData() override { call(onUpdateData); }
    void browseAfterUpdate() override { call(onBrowseAfterUpdate); }
    void focusField(dataset::Field* field) override { call(onFocusField, field); }
    void centreCurrentRecord() override { call(onCentreCurrentRecord); }

private:
    // Calling an empty std::function throws, so an event without a handler is dropped here.
    template <class F, class... Args> static void call(const F& f, Args... args) {
        if (f)
            f(args...);
    }
    dataset::Table* table_ = nullptr;
};

} // namespace apteka::ui
