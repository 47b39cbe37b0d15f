#include "data/dataset/Table.h"

#include "data/dataset/DataLink.h"
#include "data/dataset/DataSource.h"
#include "data/dataset/Database.h"
#include "data/dataset/KeptRows.h"
#include "data/dataset/RecordView.h"
#include "data/dataset/TablePrivate.h"
#include "data/engine/Storage.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace apteka::dataset {

Table::Table(QString componentName)
    : name_(std::move(componentName)), view_(std::make_unique<RecordView>()),
      kept_(std::make_unique<KeptRows>()) {}

// The master's table keeps a raw pointer to `masterLink_`, so the link is taken off its list
// before the member is destroyed.
Table::~Table() {
    if (masterSource_ && masterSource_->DataSet())
        masterSource_->DataSet()->RemoveLink(masterLink_.get());
}

DatabaseError Table::error(const QString& message) const {
    return DatabaseError::forComponent(name_, message);
}

void Table::checkActive() const {
    if (!Active())
        throw error(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void Table::AddLink(DataLink* link) {
    links_.push_back(link);
}

void Table::RemoveLink(DataLink* link) {
    std::erase(links_, link);
}

// Calls nest: after two DisableControls the first call here takes the count from 2 to 1 in
// silence, and the second takes it to 0 and tells the links. A call with the count already at 0
// does nothing.
void Table::EnableControls() {
    if (disabled_ > 0 && --disabled_ == 0)
        notify(&DataLink::dataSetChanged);
}

// After release() there is no table left and nothing happens here. Otherwise an error from the
// links is swallowed, as one leaving a destructor would end the program.
Table::HeldControls::~HeldControls() {
    if (!table_)
        return;
    // Leaving on an error: that error is the one to report.
    try {
        table_->EnableControls();
    } catch (...) {
    }
}

void Table::HeldControls::release() {
    // The pointer is cleared before the call, so that when a link throws, the destructor does not
    // count down a second time.
    Table* table = std::exchange(table_, nullptr);
    table->EnableControls();
}

void Table::CentreCurrentRecord() {
    notify(&DataLink::centreCurrentRecord);
}

// ---- open and close ---------------------------------------------------------

std::unique_ptr<engine::StoredTable> Table::openStored() const {
    if (!DatabaseComponent || !DatabaseComponent->Connected())
        throw error(QStringLiteral("Database is not connected"));
    return onBehalf([&] { return DatabaseComponent->storage().openTable(TableName); });
}

void Table::dropRows() {
    stored_.reset();
    view_->clear();
    postedEdits_.clear();
    postedRows_.clear();
    current_ = -1;
    if (autoFields_) {
        fields_.clear();
        fieldList_.clear();
        autoFields_ = false;
    }
}

void Table::keepRows() {
    kept_->keep({std::move(stored_), std::exchange(view_, std::make_unique<RecordView>())},
                DatabaseComponent, TableName);
    dropRows();
}

bool Table::takeKeptRows() {
    std::optional<KeptRows::Rows> kept = kept_->take(DatabaseComponent, TableName);
    if (!kept)
        return false;
    stored_ = std::move(kept->Stored);
    view_ = std::move(kept->View);
    bindFields();
    bindLookups();
    const std::vector<int> columns = resolveOrder(orderKind_, order_);
    if (!view_->sorted() || view_->orderColumns() != columns)
        view_->sort(columns);
    return true;
}

void Table::Open() {
    if (Active())
        return;
    try {
        // Kept rows spare the reading, binding and sorting, but the selection below is still made
        // anew, as the master may stand on another record by now.
        if (!takeKeptRows()) {
            stored_ = openStored();
            bindFields();
            view_->load(onBehalf([&] { return stored_->readAll(); }));
            bindLookups();
            view_->sort(resolveOrder(orderKind_, order_));
        }
        // A detail of an active master starts with that master's key range; otherwise no range is
        // set.
        select(masterActive() ? std::optional(masterKey()) : std::nullopt);
    } catch (...) {
        // The state is still Inactive here, so dropping what was read so far leaves the table
        // closed as before.
        dropRows();
        throw;
    }
    current_ = RecordCount() > 0 ? 0 : -1;
    state_ = State::Browse;
    modified_ = false;
    // The table is open now: a detail that cannot settle keeps no other link uninformed.
    std::exception_ptr failure;
    notifyEvery(failure, &DataLink::activeChanged, true);
    notifyEvery(failure, &DataLink::dataSetChanged);
    // An error thrown here leaves the table open, unlike one from the reading above: a caller that
    // catches it should look at Active().
    if (failure)
        std::rethrow_exception(failure);
}

void Table::Close() {
    if (!Active())
        return;
    // The state changes before the links are told, so they find the table closed when they ask. An
    // edit of this table still pending is dropped, not posted.
    state_ = State::Inactive;
    modified_ = false;
    buffer_.clear();
    expected_.clear();
    // Details settle while closing; a post of theirs that fails still leaves this table closed.
    unlockRecord();
    std::exception_ptr failure;
    notifyEvery(failure, &DataLink::activeChanged, false);
    // The rows are put aside after the links were told, since details settle during that call.
    keepRows();
    if (failure)
        std::rethrow_exception(failure);
}

// ---- editing ---------------------------------------------------------------

void Table::settle(Settling settling) {
    // Details settle first, even when this table itself is not editing.
    notify(&DataLink::checkBrowseMode);
    if (!Editing())
        return;
    // Pending texts are fetched before `modified_` is tested; the other way round, a text typed
    // but not yet handed over would be cancelled instead of posted.
    notify(&DataLink::updateData);
    if (modified_) {
        Post();
        return;
    }
    Cancel();
    // Post sends this event itself, so the settling kind matters just for an edit dropped
    // unmodified.
    if (settling == Settling::Announced)
        notify(&DataLink::browseAfterUpdate);
}

void Table::UpdateRecord() {
    checkActive();
    if (!Editing())
        throw error(QStringLiteral("Dataset not in edit or insert mode"));
    notify(&DataLink::updateData);
}

void Table::CheckBrowseMode() {
    checkActive();
    settle(Settling::Quiet);
}

// `row` is where the grid shows the new record. The view gets no row until the post; till then the
// record lives in `buffer_`.
void Table::startInsert(int row) {
    if (!CanModify())
        throw error(QStringLiteral("Cannot modify a read-only dataset"));
    buffer_.assign(stored_->schema().fields.size(), QVariant());
    const std::vector<int> keyColumns = masterKeyColumns();
    if (!keyColumns.empty()) {
        const std::vector<QVariant> key = masterKey();
        // The new detail record takes over its master's key values, so that it belongs to the
        // range being shown.
        for (size_t i = 0; i < keyColumns.size(); ++i)
            buffer_[keyColumns[i]] = key[i];
    }
    expected_.clear();
    std::vector<QVariant> previous;
    // Copied before the handler runs; stays empty when there is no current record.
    if (current_ >= 0 && current_ < RecordCount())
        previous = view_->store().row(view_->slot(current_));
    insertRow_ = row;
    state_ = State::Insert;
    if (OnNewRecord) {
        try {
            OnNewRecord(previous);
        } catch (...) {
            // A failing handler ends the insert and returns the table to Browse, so no half-filled
            // record is left pending.
            dropEditing();
            throw;
        }
    }
    // Cleared after the handler, so that leaving a new record untouched cancels it instead of
    // posting its defaults.
    modified_ = false;
    notify(&DataLink::editingChanged);
    notify(&DataLink::dataSetChanged);
}

void Table::Edit() {
    checkActive();
    if (Editing())
        return;
    notify(&DataLink::checkBrowseMode);
    // With no record to edit, an edit becomes an insert at the first row.
    if (RecordCount() == 0) {
        startInsert(0);
        return;
    }
    if (!CanModify())
        throw error(QStringLiteral("Cannot modify a read-only dataset"));
    const engine::RowStore& rows = view_->store();
    const int slot = view_->slot(current_);
    const qint64 rowid = rows.rowid(slot);
    // The lock comes before the reading, so the values the clerk starts from are read while the
    // record is held.
    lockRecord(rowid);
    std::optional<std::vector<QVariant>> stored;
    try {
        stored = onBehalf([&] { return stored_->readRow(rowid); });
        // Thrown inside the `try` so that the lock is let go on this path too.
        if (!stored)
            throw error(QStringLiteral("Record was deleted by another user"));
    } catch (...) {
        unlockRecord();
        throw;
    }
    const bool changed = *stored != rows.row(slot);
    // Another program's values replace the old ones without moving the row, so it may stand out of
    // order until it is placed again.
    if (changed)
        view_->setRowWhereItStands(slot, *stored);
    // `expected_` stays as read and goes to storage with the update, to be compared there; the
    // field edits go into `buffer_`.
    expected_ = *stored;
    buffer_ = *stored;
    state_ = State::Edit;
    modified_ = false;
    notify(&DataLink::editingChanged);
    if (changed)
        notify(&DataLink::recordChanged, static_cast<Field*>(nullptr));
}

void Table::Insert() {
    checkActive();
    settle(Settling::Quiet);
    // Works on the position after the settle; an empty table gives -1, raised to row 0. With
    // `current_` at 4 the new record shows at row 4, above the current one, while Append with ten
    // records uses row 10.
    startInsert(std::max(current_, 0));
}

void Table::Append() {
    checkActive();
    settle(Settling::Quiet);
    startInsert(RecordCount());
}

void Table::Post() {
    // Pending texts must reach the buffer before the required fields are checked below.
    notify(&DataLink::updateData);
    if (!Editing())
        throw error(QStringLiteral("Dataset not in edit or insert mode"));
    notify(&DataLink::checkBrowseMode);
    for (Field* field : fieldList_) {
        // The empty number field is excused in an insert, where writeRecord fills it. In an edit
        // no number is given, so a required field left empty is refused.
        const bool numberedLater = state_ == State::Insert && field == numberedField_;
        if (field->Required && !field->ReadOnly && !field->IsLookup() && !numberedLater &&
            !buffer_[field->column()].isValid()) {
            notify(&DataLink::focusField, field);
            // Nothing is written yet, so the record stays in editing with its values.
            throw DatabaseError(
                QStringLiteral("Field '%1' must have a value").arg(field->DisplayName()));
        }
    }
    writeRecord();
    // Comes after the write, which still needs the state, the buffer and the expected values.
    dropEditing();
    notify(&DataLink::editingChanged);
    notify(&DataLink::dataSetChanged);
    notify(&DataLink::browseAfterUpdate);
}

void Table::PostJournaled(JournalEntry entry) {
    journalEntry_ = std::move(entry);
    // An entry the post did not reach must not ride on a later write.
    try {
        Post();
    } catch (...) {
        journalEntry_.reset();
        throw;
    }
    journalEntry_.reset();
}

// Just before the write that is to take it: the engine drops it with that write.
void Table::attachJournalEntry() {
    if (journalEntry_)
        stored_->attachJournalEntry(*std::exchange(journalEntry_, std::nullopt));
}

void Table::writeRecord() {
    const ViewMark before = MarkView();
    const engine::RowStore& store = view_->store();
    if (state_ == State::Edit) {
        const int slot = view_->slot(current_);
        const int position = current_;
        std::vector<QVariant> old = store.row(slot);
        try {
            attachJournalEntry();
            stored_->updateRow(store.rowid(slot), expected_, buffer_);
        } catch (const RecordConflict& e) {
            // The stale copy would fail again at every move: the clerk starts over
            // from what is stored now.
            rereadAfterConflict(slot);
            throw error(e.message() + QStringLiteral(". The change was not saved"));
        } catch (const OutcomeUnknown& e) {
            throw OutcomeUnknown(error(e.message()).message());
        } catch (const Error& e) {
            throw error(e.message());
        }
        const quint64 rowsBefore = view_->rowsSerial();
        const auto [from, to] = view_->replace(slot, buffer_);
        showPostedSlot(slot);
        postedRows_.note(rowsBefore, view_->rowsSerial(), old, view_->store().row(slot), from != to,
                         slot);
        notePostedEdit(before, std::move(old), slot, position);
        return;
    }
    const int numbered = numberedField_ && !buffer_[numberedField_->column()].isValid()
                             ? numberedField_->column()
                             : -1;
    if (numbered >= 0)
        buffer_[numbered] = pickNumber_();
    // A detail's new record is the first of its master's key: another program may
    // have added one since the rows were read.
    const std::vector<int> keyColumns = masterKeyColumns();
    qint64 rowid = -1;
    try {
        attachJournalEntry();
        rowid = keyColumns.empty() ? stored_->insertRow(buffer_)
                                   : stored_->insertFirstOfKey(buffer_, keyColumns);
    } catch (const RecordConflict& e) {
        if (numbered >= 0)
            buffer_[numbered] = QVariant();
        rereadAfterAddition();
        throw error(e.message() + QStringLiteral(". The change was not saved"));
    } catch (const OutcomeUnknown& e) {
        if (numbered >= 0)
            buffer_[numbered] = QVariant();
        throw OutcomeUnknown(error(e.message()).message());
    } catch (const Error& e) {
        // The number stays given (it is never given twice), but not to this record.
        if (numbered >= 0)
            buffer_[numbered] = QVariant();
        throw error(e.message());
    }
    placePostedSlot(view_->appendRow(rowid, buffer_));
}

// A posted record stays current when the view still shows it, else the position does.
int Table::placePostedSlot(int slot) {
    const int place = view_->place(slot);
    showPostedSlot(slot);
    return place;
}

void Table::showPostedSlot(int slot) {
    view_->reselect();
    const int previous = current_;
    placeOnSlot(slot);
    if (RecordCount() > 0 && (current_ < 0 || view_->slot(current_) != slot))
        current_ = std::clamp(previous, 0, RecordCount() - 1);
}

// A record that left the view changed more than its values, and so did the selection worked
// out again over rows standing out of place.
void Table::notePostedEdit(ViewMark before, std::vector<QVariant> old, int slot, int position) {
    const int now = view_->positionOf(slot);
    if (now >= 0 && !view_->hasRowsOutOfPlace())
        postedEdits_.note(before, MarkView(), std::move(old), view_->store().row(slot),
                          now != position);
}

Table::ViewMark Table::MarkView() const {
    return view_->serial();
}

std::optional<std::vector<Table::PostedReading>>
Table::PostedSince(ViewMark mark, const std::vector<const Field*>& fields) const {
    return postedEdits_.since(mark, MarkView(), fields,
                              [this](const std::vector<QVariant>& row, const Field* field) {
                                  return rowValue(row, field);
                              });
}

// Used after a failed update and a failed delete alike. It ends any editing and lets the lock go,
// then shows the record as stored now, or takes it out of the view when it is gone.
void Table::rereadAfterConflict(int slot) {
    const engine::RowStore& store = view_->store();
    std::optional<std::vector<QVariant>> stored;
    try {
        stored = stored_->readRow(store.rowid(slot));
    } catch (const Error&) {
        // Unreadable just now: the record shows as it was read last.
        stored = store.row(slot);
    }
    dropEditing();
    view_->remove(slot);
    if (stored) {
        view_->setRow(slot, *stored);
        placePostedSlot(slot);
    } else {
        // The position stays, so the following record becomes current; past the end it falls back
        // to the last one.
        const int position = current_;
        view_->kill(slot);
        view_->reselect();
        current_ = RecordCount() > 0 ? std::min(position, RecordCount() - 1) : -1;
    }
    notify(&DataLink::editingChanged);
    notify(&DataLink::dataSetChanged);
}

// The rows are read again, so that the record another program added shows.
void Table::rereadAfterAddition() {
    dropEditing();
    const std::vector<int> columns = view_->orderColumns();
    std::optional<RecordView::Key> range = view_->range();
    try {
        view_->load(stored_->readAll());
    } catch (const Error&) {
        // Unreadable just now: the rows show as they were read last.
    }
    view_->sort(columns);
    select(std::move(range));
    current_ = RecordCount() > 0 ? 0 : -1;
    notify(&DataLink::editingChanged);
    notify(&DataLink::dataSetChanged);
}

// Another workstation's edit holds the record: the answer comes at once, no waiting.
void Table::lockRecord(qint64 rowid) {
    // False means that someone else holds the record. `lockedRowid_` is set after success only, so
    // a refused lock is not released later by mistake.
    if (!onBehalf([&] { return stored_->lockRecord(rowid); }))
        throw error(QStringLiteral("Record locked by another user"));
    lockedRowid_ = rowid;
}

void Table::unlockRecord() {
    // The mark is cleared first, so a second call does nothing, and neither does one after a
    // failed unlock.
    const qint64 rowid = std::exchange(lockedRowid_, -1);
    if (rowid < 0 || !stored_)
        return;
    // A lock that cannot be let go now goes with the table's file at the latest.
    try {
        stored_->unlockRecord(rowid);
    } catch (const Error&) {
    }
}

// The common way out of editing after a post, a cancel or a conflict. It tells no link; callers do
// so once the view is in order.
void Table::dropEditing() {
    unlockRecord();
    state_ = State::Browse;
    modified_ = false;
    buffer_.clear();
    expected_.clear();
    insertRow_ = -1;
}

void Table::Cancel() {
    if (!Editing())
        return;
    notify(&DataLink::checkBrowseMode);
    const bool wasInsert = state_ == State::Insert;
    dropEditing();
    // The position was kept during the insert, so the record that was current before is current
    // again.
    if (wasInsert && RecordCount() > 0)
        current_ = std::clamp(current_, 0, RecordCount() - 1);
    notify(&DataLink::editingChanged);
    notify(&DataLink::dataSetChanged);
}

void Table::Delete() {
    checkActive();
    // A record still being inserted is not stored yet, so deleting it means cancelling it.
    if (state_ == State::Insert) {
        Cancel();
        return;
    }
    if (RecordCount() == 0)
        throw error(QStringLiteral("Cannot perform this operation on an empty dataset"));
    // Cancelling also releases the edit's lock; the record is locked afresh below.
    if (state_ == State::Edit)
        Cancel();
    notify(&DataLink::checkBrowseMode);
    if (!CanModify())
        throw error(QStringLiteral("Cannot modify a read-only dataset"));
    const engine::RowStore& store = view_->store();
    const int slot = view_->slot(current_);
    lockRecord(store.rowid(slot));
    // Releases the lock on every way out, errors included. After a conflict it finds nothing held,
    // since rereadAfterConflict has let go already.
    const ScopeExit unlock([this] { unlockRecord(); });
    try {
        // A number once given stays given, also when its record goes.
        if (numberedField_) {
            // The number is recorded before the row goes: a failure in between then leaves the
            // record in place and its number still noted.
            const QVariant number = store.column(numberedField_->column()).value(slot);
            if (number.isValid())
                stored_->recordNumber(numberedField_->FieldName(), number.toLongLong());
        }
        // The row goes along as the view holds it, so storage can raise a conflict when another
        // program has changed it.
        stored_->deleteRow(store.rowid(slot), store.row(slot));
    } catch (const RecordConflict& e) {
        rereadAfterConflict(slot);
        throw error(e.message() + QStringLiteral(". The record was not deleted"));
    } catch (const Error& e) {
        throw error(e.message());
    }
    view_->kill(slot);
    view_->remove(slot);
    const int position = current_;
    view_->reselect();
    // Of five records, deleting position 2 leaves 2, now the next record; deleting position 4
    // gives min(4, 3) = 3; deleting a sole record gives -1.
    current_ = RecordCount() > 0 ? std::min(position, RecordCount() - 1) : -1;
    notify(&DataLink::dataSetChanged);
}

void Table::Refresh() {
    checkActive();
    settle(Settling::Announced);
    const qint64 rowid = current_ >= 0 ? view_->store().rowid(view_->slot(current_)) : -1;
    const std::vector<int> columns = view_->orderColumns();
    std::optional<RecordView::Key> range = view_->range();
    view_->load(onBehalf([&] { return stored_->readAll(); }));
    view_->sort(columns);
    select(std::move(range));
    placeOnSlot(rowid >= 0 ? view_->store().findRowid(rowid) : -1);
    notify(&DataLink::dataSetChanged);
}

// ---- moves ------------------------------------------------------------------

// The target is worked out only after the settle: a post can move the record.
void Table::moveTo(const std::function<int()>& target) {
    checkActive();
    settle(Settling::Quiet);
    if (RecordCount() == 0)
        return;
    // A target outside the view stops at its edge: Prior on the first record asks for -1, gets 0
    // and tells no one.
    const int position = std::clamp(target(), 0, RecordCount() - 1);
    if (position == current_)
        return;
    current_ = position;
    notify(&DataLink::recordScrolled);
}

void Table::MoveBy(int distance) {
    moveTo([&] { return current_ + distance; });
}

void Table::First() {
    moveTo([] { return 0; });
}

void Table::Prior() {
    MoveBy(-1);
}

void Table::Next() {
    MoveBy(1);
}

void Table::Last() {
    moveTo([this] { return RecordCount() - 1; });
}

// Counts from 1; gives 0 when no record is current and -1 during an insert.
int Table::RecNo() const {
    checkActive();
    if (state_ == State::Insert)
        return -1;
    return current_ + 1;
}

void Table::SetRecNo(int number) {
    checkActive();
    settle(Settling::Quiet);
    // A number out of range is ignored, not brought to the nearest record as in moveTo.
    if (number == current_ + 1 || number < 1 || number > RecordCount())
        return;
    current_ = number - 1;
    notify(&DataLink::recordScrolled);
}

qint64 Table::RowBookmark(int row) const {
    if (!Active())
        return -1;
    // During an insert the grid shows one row more than the view. With the new record at row 2,
    // row 1 is view position 1, row 2 has no identity yet and row 3 is view position 2.
    if (state_ == State::Insert) {
        if (row == insertRow_)
            return -1;
        if (row > insertRow_)
            --row;
    }
    if (row < 0 || row >= RecordCount())
        return -1;
    return view_->store().rowid(view_->slot(row));
}

void Table::GotoBookmark(qint64 bookmark) {
    checkActive();
    settle(Settling::Announced);
    const int slot = view_->store().findRowid(bookmark);
    // A record still loaded but outside the range or filter has no position, and the current
    // record then stays.
    const int position = slot >= 0 ? view_->positionOf(slot) : -1;
    if (position < 0 || position == current_)
        return;
    current_ = position;
    notify(&DataLink::recordScrolled);
}

} // namespace apteka::dataset
