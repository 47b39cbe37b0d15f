#pragma once

#include "data/dataset/Field.h"
#include "data/engine/Errors.h"
#include "data/engine/Ordering.h"
#include "data/engine/RowStore.h"
#include "data/engine/Schema.h"
#include "data/engine/TableFile.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace apteka::dataset {

class Database;
class DataLink;
class DataSource;

// The table component: a table file's rows in memory in the order of one index,
// limited by a master's range and a price filter, with one record being edited.
class Table {
public:
    enum class State { Inactive, Browse, Edit, Insert };

    explicit Table(QString componentName);
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    const QString& name() const { return name_; }

    // Settings.
    Database* DatabaseComponent = nullptr;
    QString TableName;
    bool ReadOnly = false;
    // Fills in a new record's defaults; given the values of the record that was
    // current (empty when there was none). What it sets does not count as a change.
    std::function<void(const std::vector<QVariant>& previous)> OnNewRecord;
    // A new record posted without a value in `field` gets the number `pick` gives;
    // until then the field stays empty and its required mark waits for that number.
    void SetNumbering(Field* field, std::function<qint64()> pick);
    // Field and index definitions kept with the component (not used to bind).
    engine::TableSchema Definitions;

    Field* AddField(const QString& componentName, const QString& fieldName, Field::Kind kind,
                    FieldType type, int size = 0);
    const std::vector<Field*>& Fields() const { return fieldList_; }
    Field* FindField(const QString& fieldName) const;
    // Raises "Field '%s' not found" with the table's prefix.
    Field* FieldByName(const QString& fieldName) const;

    // Order: an index name or a list of index fields; one setting.
    QString IndexName() const { return orderByName_ ? orderSetting_ : QString(); }
    QString IndexFieldNames() const { return orderByName_ ? QString() : orderSetting_; }
    void SetIndexName(const QString& name);
    void SetIndexFieldNames(const QString& fields);
    void GetIndexNames(QStringList& names) const;

    // Detail link: follows the current record of the master's table.
    void SetMasterSource(DataSource* master, const QString& masterFields);

    // Filter: records pass when the filter field is below the threshold.
    void SetFilterField(const QString& fieldName) { filterField_ = fieldName; }
    std::optional<double> FilterThreshold() const { return threshold_; }
    void SetFilterThreshold(double threshold);
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool on);

    // Life cycle and editing.
    void Open();
    void Close();
    bool Active() const { return state_ != State::Inactive; }
    State state() const { return state_; }
    bool Modified() const { return modified_; }
    bool CanModify() const { return !ReadOnly; }
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    void Refresh();
    // The controls' pending texts go into the record being edited.
    void UpdateRecord();
    // Settles a pending edit: posted if modified, else cancelled.
    void CheckBrowseMode();

    // Moves.
    void First();
    void Prior();
    void Next();
    void Last();
    void MoveBy(int distance);
    bool IsEmpty() const { return viewCount() == 0; }
    bool IsFirst() const { return current_ <= 0; }
    bool IsLast() const { return current_ < 0 || current_ >= viewCount() - 1; }
    int RecordCount() const { return viewCount(); }
    // The next number of an integer field: the smallest above `floor` and above every
    // one given or stored before, recorded in the table file; nullopt past the field's
    // largest value.
    std::optional<qint64> TakeNextNumber(const Field* field, qint64 floor);
    // The integers a field holds in the table file now, in every row; also while closed.
    std::vector<qint64> StoredIntegers(const Field* field) const;
    int RecNo() const;
    void SetRecNo(int number);
    // A record's identity while the table stays open.
    qint64 Bookmark() const;
    // The bookmark of a row as the grid shows it; -1 for the record being inserted.
    qint64 RowBookmark(int row) const;
    void GotoBookmark(qint64 bookmark);

    void DisableControls() { ++disabled_; }
    void EnableControls();
    bool ControlsDisabled() const { return disabled_ > 0; }
    // Asks the grids to show the current record in their middle.
    void CentreCurrentRecord();

    // Rows as the grid shows them: the view plus the record being inserted.
    int RowCount() const;
    int CurrentRow() const;
    QVariant rowValue(int row, const Field* field) const;

    void AddLink(DataLink* link);
    void RemoveLink(DataLink* link);

    // For fields: the value of the current record, and writing it.
    QVariant currentValue(const Field* field) const;
    void setCurrentValue(Field* field, const QVariant& value);
    // A row of the view as the lookup scan reads it.
    QVariant viewValue(int row, const Field* field) const;

private:
    class MasterLink;
    friend class MasterLink;

    DatabaseError error(const QString& message) const;
    void checkActive() const;
    int viewCount() const;
    int viewSlot(int index) const;
    QVariant slotValue(int slot, const Field* field) const;

    void bindFields();
    void bindLookups();
    std::vector<int> resolveOrder(bool byName, const QString& setting) const;
    void changeOrder(bool byName, const QString& setting);
    void rebuildOrder(const std::vector<int>& columns);
    void rebuildView();
    void placeOnSlot(int slot);
    void moveTo(const std::function<int()>& target);
    void settle(bool announce);
    void startInsert(int row);
    std::unique_ptr<engine::TableFile> openFile() const;
    void writeRecord();
    void giveNumber();
    void rereadAfterConflict(int slot);
    void placePostedSlot(int slot);
    void dropEditing();
    void masterChanged();
    void masterClosing();
    bool masterActive() const;
    std::vector<QVariant> masterKey() const;

    void notify(const std::function<void(DataLink*)>& event);
    // Tells every link even when some fail; the first failure is left in `failure`.
    void notifyEvery(const std::function<void(DataLink*)>& event, std::exception_ptr& failure);

    QString name_;
    std::vector<std::unique_ptr<Field>> fields_;
    std::vector<Field*> fieldList_;
    bool autoFields_ = false;

    bool orderByName_ = false;
    QString orderSetting_;

    DataSource* masterSource_ = nullptr;
    QStringList masterFields_;
    std::unique_ptr<MasterLink> masterLink_;
    std::optional<std::vector<QVariant>> rangeKey_;

    QString filterField_;
    std::optional<double> threshold_;
    bool filtered_ = false;

    State state_ = State::Inactive;
    bool modified_ = false;
    std::unique_ptr<engine::TableFile> file_;
    engine::RowStore store_;
    std::unique_ptr<engine::RowOrder> order_;
    std::vector<int> ordered_; // live slots in index order
    int rangeBegin_ = 0, rangeEnd_ = 0;
    std::vector<int> filteredView_;  // used while the filter is on
    int current_ = -1;               // position in the view
    std::vector<QVariant> buffer_;   // the record being edited or inserted
    std::vector<QVariant> expected_; // the stored record as Edit read it
    int insertRow_ = -1;
    Field* numberedField_ = nullptr;
    std::function<qint64()> pickNumber_;

    int disabled_ = 0;
    std::vector<DataLink*> links_;
};

} // namespace apteka::dataset
