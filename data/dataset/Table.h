#pragma once

#include "data/dataset/Field.h"
#include "data/dataset/PostedEditLog.h"
#include "data/dataset/StockJournal.h"
#include "data/errors/Errors.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace apteka::engine {
class StoredTable;
struct TableSchema;
} // namespace apteka::engine

namespace apteka::dataset {

class Database;
class DataLink;
class DataSource;
class KeptRows;
class RecordView;

// The table component: a table's rows in memory in the order of one index,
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
    void SetDefinitions(const engine::TableSchema& definitions);

    Field* AddField(const QString& componentName, const QString& fieldName, Field::Kind kind,
                    FieldType type, int size = 0);
    const std::vector<Field*>& Fields() const { return fieldList_; }
    Field* FindField(const QString& fieldName) const;
    // Raises "Field '%s' not found" with the table's prefix.
    Field* FieldByName(const QString& fieldName) const;

    // Order: an index name or a list of index fields; one setting.
    QString IndexName() const { return orderKind_ == OrderKind::IndexName ? order_ : QString(); }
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
    // In edit or insert state.
    bool Editing() const { return state_ == State::Edit || state_ == State::Insert; }
    bool Modified() const { return modified_; }
    bool CanModify() const { return !ReadOnly; }
    void Edit();
    void Insert();
    void Append();
    void Post();
    // Post, with `entry` appended to the journal in the write's transaction: both are stored
    // or neither. A write whose outcome could not be learnt raises OutcomeUnknown.
    void PostJournaled(JournalEntry entry);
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
    bool IsEmpty() const { return RecordCount() == 0; }
    bool IsFirst() const { return current_ <= 0; }
    bool IsLast() const { return current_ < 0 || current_ >= RecordCount() - 1; }
    int RecordCount() const;
    int RecNo() const;
    void SetRecNo(int number);
    // The identity of a row as the grid shows it; -1 for the record being inserted.
    qint64 RowBookmark(int row) const;
    void GotoBookmark(qint64 bookmark);

    // The next number of an integer field: the smallest above `floor` and above every
    // one given or stored before, recorded with the table; nullopt past the field's
    // largest value.
    std::optional<qint64> TakeNextNumber(const Field* field, qint64 floor);
    // The integers a field holds in the stored table now, in every row; also while closed.
    std::vector<qint64> StoredIntegers(const Field* field) const;
    // The largest of them, or nullopt when no row holds one.
    std::optional<qint64> StoredLargest(const Field* field) const;
    // The journal kept beside the stored table, read now; also while closed.
    Journal JournalEntries(const JournalQuery& query) const;

    void DisableControls() { ++disabled_; }
    void EnableControls();
    // Keeps the controls still for a scope; they are told of the data set at its end.
    class HeldControls {
    public:
        explicit HeldControls(Table& table) : table_(&table) { table.DisableControls(); }
        ~HeldControls();
        HeldControls(const HeldControls&) = delete;
        HeldControls& operator=(const HeldControls&) = delete;
        // Lets the controls go; their errors are raised here, not lost.
        void release();

    private:
        Table* table_;
    };
    // Asks the controls to show the current record in the middle.
    void CentreCurrentRecord();

    // The order of the records a reading of them all gives: the view's, or the one they are
    // read in fastest (the same for every field while the rows stay as they are).
    enum class RecordOrder { View, Fastest };
    // A field over every record of the view at once, for a control that shows them all:
    // numbers (0 and not present for null), and display texts one after the other in `text`,
    // each ending where `ends` says.
    void RecordNumbers(const Field* field, std::vector<double>& values,
                       std::vector<uint8_t>& present, RecordOrder order = RecordOrder::View) const;
    void RecordDisplayTexts(const Field* field, QString& text, std::vector<quint32>& ends,
                            RecordOrder order = RecordOrder::View) const;

    // A mark of the view as it stands now, and the posts of edits since, oldest first, when they
    // are all that changed in it: what `fields` read in each posted record before and after,
    // whether any of them changed, and whether the record moved in the order. Nothing when the
    // view changed in any other way.
    using ViewMark = PostedEditLog::Mark;
    using PostedReading = dataset::PostedReading;
    ViewMark MarkView() const;
    std::optional<std::vector<PostedReading>>
    PostedSince(ViewMark mark, const std::vector<const Field*>& fields) const;

    // What `fields` read in each record of the view whose lookup field `lookup` has `key`;
    // nothing when more than a few have it.
    std::optional<std::vector<std::vector<QVariant>>>
    RecordsOfLookupKey(const Field* lookup, const QVariant& key,
                       const std::vector<const Field*>& fields) const;

    // Rows as the grid shows them: the records of the view plus the one being inserted.
    int RowCount() const;
    int CurrentRow() const;

    void AddLink(DataLink* link);
    void RemoveLink(DataLink* link);

private:
    friend class Field;
    class MasterLink;
    friend class MasterLink;
    enum class OrderKind { IndexName, IndexFields };
    enum class Settling { Quiet, Announced };

    // What fields read and write through: the current record, a row as the grid
    // shows it, and a record of the view.
    QVariant currentValue(const Field* field) const;
    void setCurrentValue(Field* field, const QVariant& value);
    QVariant rowValue(int row, const Field* field) const;
    QVariant recordValue(int record, const Field* field) const;
    QVariant slotValue(int slot, const Field* field) const;
    // What the field reads in a stored row that is not, or no longer, in the view.
    QVariant rowValue(const std::vector<QVariant>& row, const Field* field) const;
    // Whether the records in `order` are the store's slots one after the other.
    bool recordsAreSlots(RecordOrder order) const;
    // Fills a lookup cache from this table's records in view order.
    void fillCache(LookupCache& cache, const Field* key, const Field* result) const;
    // The same, or only the results of the records posted since a filling of the same view,
    // when they are all that changed.
    void refreshCache(LookupCache& cache, const Field* key, const Field* result) const;
    bool followCache(LookupCache& cache, const Field* key, const Field* result) const;

    DatabaseError error(const QString& message) const;
    // Runs a storage call; its errors come back with the table's name in front.
    template <class Call> auto onBehalf(Call&& call) const -> decltype(call());
    void checkActive() const;
    std::unique_ptr<engine::StoredTable> openStored() const;
    // Reads from the stored table, opened for the call when the table is closed.
    template <class Read> auto readStored(Read&& read) const;

    void attachJournalEntry();
    void bindFields();
    void bindLookups();
    // A closing keeps the stored table with its rows and order for the next opening.
    void keepRows();
    bool takeKeptRows();
    std::vector<int> resolveOrder(OrderKind kind, const QString& setting) const;
    void changeOrder(OrderKind kind, const QString& setting);
    // Shows the records of a master's key range (all without one) that pass the filter.
    void select(std::optional<std::vector<QVariant>> range);
    void placeOnSlot(int slot);
    void moveTo(const std::function<int()>& target);
    void settle(Settling settling);
    void startInsert(int row);
    void writeRecord();
    // Returns the slot's place in the order.
    int placePostedSlot(int slot);
    // The same for a slot already in its place.
    void showPostedSlot(int slot);
    // Logs what an edit's post changed in the view, when the record stayed in it.
    void notePostedEdit(ViewMark before, std::vector<QVariant> old, int slot, int position);
    void rereadAfterConflict(int slot);
    void rereadAfterAddition();
    void lockRecord(qint64 rowid);
    void unlockRecord();
    void dropEditing();
    void dropRows();
    void masterChanged();
    void masterClosing();
    bool masterActive() const;
    std::vector<QVariant> masterKey() const;
    std::vector<int> masterKeyColumns() const;

    template <class Tell> void forEachLink(Tell&& tell);
    template <class... Parameters, class... Arguments>
    void notify(void (DataLink::*event)(Parameters...), Arguments... arguments);
    // Tells every link even when some fail; the first failure is left in `failure`.
    template <class... Parameters, class... Arguments>
    void notifyEvery(std::exception_ptr& failure, void (DataLink::*event)(Parameters...),
                     Arguments... arguments);

    QString name_;
    std::vector<std::unique_ptr<Field>> fields_;
    std::vector<Field*> fieldList_;
    bool autoFields_ = false;
    std::unique_ptr<engine::TableSchema> definitions_;

    OrderKind orderKind_ = OrderKind::IndexFields;
    QString order_;

    DataSource* masterSource_ = nullptr;
    QStringList masterFields_;
    std::unique_ptr<MasterLink> masterLink_;

    QString filterField_;
    std::optional<double> threshold_;
    bool filtered_ = false;

    Field* numberedField_ = nullptr;
    std::function<qint64()> pickNumber_;

    State state_ = State::Inactive;
    bool modified_ = false;
    std::unique_ptr<engine::StoredTable> stored_;
    std::unique_ptr<RecordView> view_;
    std::unique_ptr<KeptRows> kept_;
    int current_ = -1;                         // position in the view
    std::vector<QVariant> buffer_;             // the record being edited or inserted
    std::vector<QVariant> expected_;           // the stored record as Edit read it
    std::optional<JournalEntry> journalEntry_; // what the post under way appends to the journal
    int insertRow_ = -1;
    qint64 lockedRowid_ = -1;   // the record this table holds locked, or -1
    PostedEditLog postedEdits_; // what a reader of the view may follow instead of reading it again
    PostedEditLog postedRows_; // the same for a reader of the rows, whatever the view shows of them

    int disabled_ = 0;
    std::vector<DataLink*> links_;
};

} // namespace apteka::dataset
