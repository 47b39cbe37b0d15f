#pragma once

#include "ControlLink.h"

#include <QAbstractTableModel>
#include <vector>

namespace apteka::ui {

// The rows of a table as an item model: one column per visible field, one row
// per record (plus the one being inserted). Values are read from the table when
// asked, so only the rows on screen cost anything.
//
// Edits go through the table, which holds one record at a time: only the current
// row takes data or goes, and a new row starts there or at the end. The table's
// and the fields' errors are raised, not turned into `false`, so that the caller
// can report them and stop what it was doing; callers entering from Qt trap them.
// Row counts change by a reset, as the table announces them.
class DBGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DBGridModel(QObject* parent = nullptr);

    void setDataSource(dataset::DataSource* source);
    dataset::Table* table() const { return link_.table(); }
    bool active() const { return link_.active(); }

    // The field shown in a column; null while the table is closed.
    dataset::Field* field(int column) const;
    int columnOf(const dataset::Field* field) const;
    // Whether a cell of the column takes an editor: a writable data field, or a
    // lookup field offering the lookup table's records.
    bool isEditable(int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Puts the table into edit state and writes an edit text into the cell's field,
    // with the field's checks. A lookup column takes the key of the lookup record
    // chosen, which goes into the key field; its edit role gives that key.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // One new record: before the current one, or appended at the end.
    bool insertRows(int row, int count, const QModelIndex& parent = {}) override;
    // Deletes the current record (or drops the one being inserted); asks nobody.
    bool removeRows(int row, int count, const QModelIndex& parent = {}) override;

    // The row indicator's marks.
    static QString browseMark();
    static QString editMark();
    static QString insertMark();

signals:
    // The table's current record is another one, or all rows were read again.
    void currentRecordChanged();

private:
    // The key field a lookup column is edited through; null for a data column.
    dataset::Field* keyField(const dataset::Field* lookupField) const;
    bool isCurrentRecord(int row, int count, const QModelIndex& parent) const;
    void reload();
    void currentRowChanged();
    void currentRecordEdited();
    void updateIndicator(int row);

    ControlLink link_;
    std::vector<dataset::Field*> columns_;
    int rows_ = 1;
    // The row whose indicator shows a mark now.
    int markedRow_ = -1;
};

} // namespace apteka::ui
