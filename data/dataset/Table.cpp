#include "data/dataset/Table.h"

#include "data/dataset/DataLink.h"
#include "data/dataset/DataSource.h"
#include "data/dataset/Database.h"

#include <QDir>
#include <algorithm>
#include <exception>

namespace apteka::dataset {

using engine::TypeGroup;

// Follows the master: settles before it moves, takes its key after.
class Table::MasterLink : public DataLink {
public:
    explicit MasterLink(Table* detail) : detail_(detail) {}
    void activeChanged(bool active) override {
        if (active)
            detail_->masterChanged();
        else
            detail_->masterClosing();
    }
    void dataSetChanged() override { detail_->masterChanged(); }
    void recordScrolled() override { detail_->masterChanged(); }
    void checkBrowseMode() override {
        if (detail_->Active())
            detail_->CheckBrowseMode();
    }

private:
    Table* detail_;
};

Table::Table(QString componentName) : name_(std::move(componentName)) {}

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

Field* Table::AddField(const QString& componentName, const QString& fieldName, Field::Kind kind,
                       FieldType type, int size) {
    fields_.push_back(std::make_unique<Field>(this, componentName, fieldName, kind, type, size));
    fieldList_.push_back(fields_.back().get());
    return fieldList_.back();
}

Field* Table::FindField(const QString& fieldName) const {
    for (Field* field : fieldList_)
        if (field->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return field;
    return nullptr;
}

Field* Table::FieldByName(const QString& fieldName) const {
    if (Field* field = FindField(fieldName))
        return field;
    throw error(QStringLiteral("Field '%1' not found").arg(fieldName));
}

void Table::AddLink(DataLink* link) {
    links_.push_back(link);
}

void Table::RemoveLink(DataLink* link) {
    std::erase(links_, link);
}

void Table::notify(const std::function<void(DataLink*)>& event) {
    if (disabled_ > 0)
        return;
    const std::vector<DataLink*> links = links_;
    for (DataLink* link : links)
        if (std::find(links_.begin(), links_.end(), link) != links_.end())
            event(link);
}

void Table::notifyEvery(const std::function<void(DataLink*)>& event, std::exception_ptr& failure) {
    notify([&](DataLink* l) {
        try {
            event(l);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    });
}

void Table::EnableControls() {
    if (disabled_ > 0 && --disabled_ == 0)
        notify([](DataLink* l) { l->dataSetChanged(); });
}

void Table::CentreCurrentRecord() {
    notify([](DataLink* l) { l->centreCurrentRecord(); });
}

// ---- view ---------------------------------------------------------------

int Table::viewCount() const {
    return filtered_ ? int(filteredView_.size()) : rangeEnd_ - rangeBegin_;
}

int Table::viewSlot(int index) const {
    return filtered_ ? filteredView_[index] : ordered_[rangeBegin_ + index];
}

QVariant Table::slotValue(int slot, const Field* field) const {
    if (field->IsLookup())
        return field->lookup(
            field->keyColumn() < 0 ? QVariant() : store_.column(field->keyColumn()).value(slot));
    return store_.column(field->column()).value(slot);
}

QVariant Table::viewValue(int row, const Field* field) const {
    return slotValue(viewSlot(row), field);
}

int Table::RowCount() const {
    if (!Active())
        return 0;
    return viewCount() + (state_ == State::Insert ? 1 : 0);
}

int Table::CurrentRow() const {
    return state_ == State::Insert ? insertRow_ : current_;
}

QVariant Table::rowValue(int row, const Field* field) const {
    if (state_ == State::Insert) {
        if (row == insertRow_)
            return currentValue(field);
        if (row > insertRow_)
            --row;
    } else if (state_ == State::Edit && row == current_) {
        return currentValue(field);
    }
    if (row < 0 || row >= viewCount())
        return {};
    return viewValue(row, field);
}

QVariant Table::currentValue(const Field* field) const {
    if (state_ == State::Edit || state_ == State::Insert) {
        if (field->IsLookup())
            return field->lookup(field->keyColumn() < 0 ? QVariant() : buffer_[field->keyColumn()]);
        return field->column() < 0 ? QVariant() : buffer_[field->column()];
    }
    if (state_ == State::Inactive || current_ < 0 || (field->column() < 0 && !field->IsLookup()))
        return {};
    return viewValue(current_, field);
}

void Table::setCurrentValue(Field* field, const QVariant& value) {
    if (state_ != State::Edit && state_ != State::Insert)
        throw error(QStringLiteral("Dataset not in edit or insert mode"));
    buffer_[field->column()] = value;
    modified_ = true;
    notify([field](DataLink* l) { l->recordChanged(field); });
}

// ---- order, range, filter -------------------------------------------------

std::vector<int> Table::resolveOrder(bool byName, const QString& setting) const {
    const engine::TableSchema& schema = file_->schema();
    auto columnsOf = [&](const engine::IndexDef& index) {
        std::vector<int> columns;
        for (const QString& f : index.fields)
            columns.push_back(schema.fieldIndex(f));
        return columns;
    };
    if (setting.isEmpty()) {
        for (const engine::IndexDef& index : schema.indexes)
            if (index.primary)
                return columnsOf(index);
        return {};
    }
    if (byName) {
        for (const engine::IndexDef& index : schema.indexes)
            if (!index.name.isEmpty() && index.name.compare(setting, Qt::CaseInsensitive) == 0)
                return columnsOf(index);
        throw error(QStringLiteral("Index '%1' does not exist").arg(setting));
    }
    const QStringList wanted = setting.split(u';', Qt::SkipEmptyParts);
    for (const engine::IndexDef& index : schema.indexes) {
        if (index.fields.size() < wanted.size())
            continue;
        bool matches = true;
        for (qsizetype i = 0; i < wanted.size() && matches; ++i)
            matches = index.fields[i].compare(wanted[i].trimmed(), Qt::CaseInsensitive) == 0;
        if (matches)
            return columnsOf(index);
    }
    throw error(QStringLiteral("No index for fields '%1'").arg(setting));
}

void Table::rebuildOrder(const std::vector<int>& columns) {
    std::vector<int> rowSlots;
    rowSlots.reserve(store_.slotCount());
    for (int slot = 0; slot < store_.slotCount(); ++slot)
        if (store_.isLive(slot))
            rowSlots.push_back(slot);
    order_ = std::make_unique<engine::RowOrder>(store_, columns);
    ordered_ = order_->sorted(std::move(rowSlots));
}

void Table::rebuildView() {
    rangeBegin_ = 0;
    rangeEnd_ = int(ordered_.size());
    if (rangeKey_) {
        const std::vector<QVariant>& key = *rangeKey_;
        auto lower = std::partition_point(ordered_.begin(), ordered_.end(), [&](int slot) {
            return order_->compareKey(slot, key) < 0;
        });
        auto upper = std::partition_point(
            lower, ordered_.end(), [&](int slot) { return order_->compareKey(slot, key) <= 0; });
        rangeBegin_ = int(lower - ordered_.begin());
        rangeEnd_ = int(upper - ordered_.begin());
    }
    filteredView_.clear();
    if (!filtered_)
        return;
    const Field* field = filterField_.isEmpty() ? nullptr : FindField(filterField_);
    for (int i = rangeBegin_; i < rangeEnd_; ++i) {
        const int slot = ordered_[i];
        if (!threshold_ || !field) {
            filteredView_.push_back(slot);
            continue;
        }
        const QVariant value = slotValue(slot, field);
        if (value.isValid() && value.toDouble() < *threshold_)
            filteredView_.push_back(slot);
    }
}

void Table::placeOnSlot(int slot) {
    current_ = viewCount() > 0 ? 0 : -1;
    for (int i = 0, n = viewCount(); i < n; ++i)
        if (viewSlot(i) == slot) {
            current_ = i;
            return;
        }
}

void Table::SetIndexName(const QString& name) {
    changeOrder(true, name);
}

void Table::SetIndexFieldNames(const QString& fields) {
    changeOrder(false, fields);
}

void Table::changeOrder(bool byName, const QString& setting) {
    if (!Active()) {
        orderByName_ = byName;
        orderSetting_ = setting;
        return;
    }
    settle(true);
    if (orderByName_ == byName && orderSetting_ == setting)
        return;
    const std::vector<int> columns = resolveOrder(byName, setting);
    orderByName_ = byName;
    orderSetting_ = setting;
    // Another name for the order in force (a field list and its index) sorts nothing.
    if (order_ && columns == order_->columns())
        return;
    const int slot = current_ >= 0 ? viewSlot(current_) : -1;
    rebuildOrder(columns);
    rebuildView();
    placeOnSlot(slot);
    notify([](DataLink* l) { l->dataSetChanged(); });
}

void Table::GetIndexNames(QStringList& names) const {
    names.clear();
    const auto& indexes = file_ ? file_->schema().indexes : Definitions.indexes;
    for (const engine::IndexDef& index : indexes)
        if (!index.name.isEmpty())
            names << index.name;
}

void Table::SetFilterThreshold(double threshold) {
    if (!Active()) {
        threshold_ = threshold;
        return;
    }
    settle(true);
    if (threshold_ && *threshold_ == threshold)
        return;
    threshold_ = threshold;
    if (!filtered_)
        return;
    rebuildView();
    current_ = viewCount() > 0 ? 0 : -1;
    notify([](DataLink* l) { l->dataSetChanged(); });
}

void Table::SetFiltered(bool on) {
    if (!Active()) {
        filtered_ = on;
        return;
    }
    settle(true);
    filtered_ = on;
    rebuildView();
    current_ = viewCount() > 0 ? 0 : -1;
    notify([](DataLink* l) { l->dataSetChanged(); });
}

// ---- detail link ----------------------------------------------------------

void Table::SetMasterSource(DataSource* master, const QString& masterFields) {
    if (masterSource_ && masterSource_->DataSet())
        masterSource_->DataSet()->RemoveLink(masterLink_.get());
    masterSource_ = master;
    masterFields_ = masterFields.split(u';', Qt::SkipEmptyParts);
    if (!masterLink_)
        masterLink_ = std::make_unique<MasterLink>(this);
    if (master && master->DataSet())
        master->DataSet()->AddLink(masterLink_.get());
}

bool Table::masterActive() const {
    return masterSource_ && masterSource_->DataSet() && masterSource_->DataSet()->Active();
}

std::vector<QVariant> Table::masterKey() const {
    std::vector<QVariant> key;
    const Table* master = masterSource_->DataSet();
    for (const QString& name : masterFields_)
        key.push_back(master->FieldByName(name)->Value());
    return key;
}

void Table::masterChanged() {
    if (!Active() || !masterActive())
        return;
    std::vector<QVariant> key = masterKey();
    if (rangeKey_ && *rangeKey_ == key)
        return;
    // A move of the master has settled this already; its opening has not.
    if (state_ == State::Edit || state_ == State::Insert)
        CheckBrowseMode();
    rangeKey_ = std::move(key);
    rebuildView();
    current_ = viewCount() > 0 ? 0 : -1;
    notify([](DataLink* l) { l->dataSetChanged(); });
}

void Table::masterClosing() {
    if (!Active())
        return;
    CheckBrowseMode();
    if (!rangeKey_)
        return;
    const int slot = current_ >= 0 ? viewSlot(current_) : -1;
    rangeKey_.reset();
    rebuildView();
    placeOnSlot(slot);
    notify([](DataLink* l) { l->dataSetChanged(); });
}

// ---- open and close ---------------------------------------------------------

void Table::bindFields() {
    const engine::TableSchema& schema = file_->schema();
    if (fieldList_.empty()) {
        autoFields_ = true;
        for (const engine::FieldDef& def : schema.fields) {
            Field* field =
                AddField(name_ + def.name, def.name, Field::Kind::Data, def.type, def.size);
            field->Required = def.required;
        }
    }
    for (Field* field : fieldList_) {
        if (field->IsLookup())
            continue;
        const int index = schema.fieldIndex(field->FieldName());
        if (index < 0)
            throw error(QStringLiteral("Field '%1' not found").arg(field->DisplayName()));
        const FieldType actual = schema.fields[index].type;
        if (engine::typeGroup(actual) != engine::typeGroup(field->DataType()))
            throw error(QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                            .arg(field->DisplayName(), engine::fieldTypeName(field->DataType()),
                                 engine::fieldTypeName(actual)));
        field->bindColumn(index);
    }
}

void Table::bindLookups() {
    for (Field* field : fieldList_) {
        if (!field->IsLookup())
            continue;
        if (field->KeyFields.isEmpty() || !field->LookupDataSet ||
            field->LookupKeyFields.isEmpty() || field->LookupResultField.isEmpty())
            throw DatabaseError(QStringLiteral("Lookup information for field '%1' is incomplete")
                                    .arg(field->DisplayName()));
        const Field* key = FindField(field->KeyFields);
        if (!key || key->column() < 0)
            throw DatabaseError(QStringLiteral("Field '%1' not found").arg(field->KeyFields));
        field->bindKeyColumn(key->column());
        field->fillLookupCache();
    }
}

std::unique_ptr<engine::TableFile> Table::openFile() const {
    if (!DatabaseComponent || !DatabaseComponent->Connected())
        throw error(QStringLiteral("Database is not connected"));
    try {
        return engine::TableFile::open(QDir(DatabaseComponent->Directory()).filePath(TableName));
    } catch (const Error& e) {
        throw error(e.message());
    }
}

void Table::Open() {
    if (Active())
        return;
    try {
        file_ = openFile();
        bindFields();
        store_ = file_->readAll();
        bindLookups();
        rebuildOrder(resolveOrder(orderByName_, orderSetting_));
        rangeKey_.reset();
        if (masterActive())
            rangeKey_ = masterKey();
        rebuildView();
    } catch (...) {
        file_.reset();
        store_ = engine::RowStore();
        order_.reset();
        ordered_.clear();
        filteredView_.clear();
        if (autoFields_) {
            fields_.clear();
            fieldList_.clear();
            autoFields_ = false;
        }
        throw;
    }
    current_ = viewCount() > 0 ? 0 : -1;
    state_ = State::Browse;
    modified_ = false;
    // The table is open now: a detail that cannot settle keeps no other link uninformed.
    std::exception_ptr failure;
    notifyEvery([](DataLink* l) { l->activeChanged(true); }, failure);
    notifyEvery([](DataLink* l) { l->dataSetChanged(); }, failure);
    if (failure)
        std::rethrow_exception(failure);
}

void Table::Close() {
    if (!Active())
        return;
    state_ = State::Inactive;
    modified_ = false;
    buffer_.clear();
    expected_.clear();
    // Details settle while closing; a post of theirs that fails still leaves this table closed.
    std::exception_ptr failure;
    notifyEvery([](DataLink* l) { l->activeChanged(false); }, failure);
    file_.reset();
    store_ = engine::RowStore();
    order_.reset();
    ordered_.clear();
    filteredView_.clear();
    rangeKey_.reset();
    rangeBegin_ = rangeEnd_ = 0;
    current_ = -1;
    if (autoFields_) {
        fields_.clear();
        fieldList_.clear();
        autoFields_ = false;
    }
    if (failure)
        std::rethrow_exception(failure);
}

// ---- editing ---------------------------------------------------------------

void Table::settle(bool announce) {
    notify([](DataLink* l) { l->checkBrowseMode(); });
    if (state_ != State::Edit && state_ != State::Insert)
        return;
    notify([](DataLink* l) { l->updateData(); });
    if (modified_) {
        Post();
        return;
    }
    Cancel();
    if (announce)
        notify([](DataLink* l) { l->browseAfterUpdate(); });
}

void Table::UpdateRecord() {
    checkActive();
    if (state_ != State::Edit && state_ != State::Insert)
        throw error(QStringLiteral("Dataset not in edit or insert mode"));
    notify([](DataLink* l) { l->updateData(); });
}

void Table::CheckBrowseMode() {
    checkActive();
    settle(false);
}

void Table::startInsert(int row) {
    if (!CanModify())
        throw error(QStringLiteral("Cannot modify a read-only dataset"));
    buffer_.assign(file_->schema().fields.size(), QVariant());
    if (masterActive() && order_) {
        const std::vector<QVariant> key = masterKey();
        for (size_t i = 0; i < key.size() && i < order_->columns().size(); ++i)
            buffer_[order_->columns()[i]] = key[i];
    }
    expected_.clear();
    std::vector<QVariant> previous;
    if (current_ >= 0 && current_ < viewCount())
        previous = store_.row(viewSlot(current_));
    insertRow_ = row;
    state_ = State::Insert;
    if (OnNewRecord) {
        try {
            OnNewRecord(previous);
        } catch (...) {
            dropEditing();
            throw;
        }
    }
    modified_ = false;
    notify([](DataLink* l) { l->editingChanged(); });
    notify([](DataLink* l) { l->dataSetChanged(); });
}

void Table::SetNumbering(Field* field, std::function<qint64()> pick) {
    numberedField_ = field;
    pickNumber_ = std::move(pick);
}

std::optional<qint64> Table::TakeNextNumber(const Field* field, qint64 floor) {
    checkActive();
    try {
        return file_->takeNextNumber(field->FieldName(), floor, field->IntegerBounds().second);
    } catch (const Error& e) {
        throw error(e.message());
    }
}

std::vector<qint64> Table::StoredIntegers(const Field* field) const {
    std::unique_ptr<engine::TableFile> closedFile;
    const engine::TableFile* file = file_.get();
    if (!file) {
        closedFile = openFile();
        file = closedFile.get();
    }
    try {
        return file->integersIn(field->FieldName());
    } catch (const Error& e) {
        throw error(e.message());
    }
}

void Table::Edit() {
    checkActive();
    if (state_ == State::Edit || state_ == State::Insert)
        return;
    if (viewCount() == 0) {
        notify([](DataLink* l) { l->checkBrowseMode(); });
        startInsert(0);
        return;
    }
    notify([](DataLink* l) { l->checkBrowseMode(); });
    if (!CanModify())
        throw error(QStringLiteral("Cannot modify a read-only dataset"));
    const int slot = viewSlot(current_);
    std::optional<std::vector<QVariant>> stored;
    try {
        stored = file_->readRow(store_.rowid(slot));
    } catch (const Error& e) {
        throw error(e.message());
    }
    if (!stored)
        throw error(QStringLiteral("Record was deleted by another user"));
    const bool changed = *stored != store_.row(slot);
    if (changed)
        store_.setRow(slot, *stored);
    expected_ = *stored;
    buffer_ = *stored;
    state_ = State::Edit;
    modified_ = false;
    notify([](DataLink* l) { l->editingChanged(); });
    if (changed)
        notify([](DataLink* l) { l->recordChanged(nullptr); });
}

void Table::Insert() {
    checkActive();
    settle(false);
    startInsert(std::max(current_, 0));
}

void Table::Append() {
    checkActive();
    settle(false);
    startInsert(viewCount());
}

void Table::Post() {
    notify([](DataLink* l) { l->updateData(); });
    if (state_ != State::Edit && state_ != State::Insert)
        throw error(QStringLiteral("Dataset not in edit or insert mode"));
    notify([](DataLink* l) { l->checkBrowseMode(); });
    for (Field* field : fieldList_) {
        const bool numberedLater = state_ == State::Insert && field == numberedField_;
        if (field->Required && !field->ReadOnly && !field->IsLookup() && !numberedLater &&
            !buffer_[field->column()].isValid()) {
            notify([field](DataLink* l) { l->focusField(field); });
            throw DatabaseError(
                QStringLiteral("Field '%1' must have a value").arg(field->DisplayName()));
        }
    }
    writeRecord();
    dropEditing();
    notify([](DataLink* l) { l->editingChanged(); });
    notify([](DataLink* l) { l->dataSetChanged(); });
    notify([](DataLink* l) { l->browseAfterUpdate(); });
}

void Table::writeRecord() {
    if (state_ == State::Edit) {
        const int slot = viewSlot(current_);
        try {
            file_->updateRow(store_.rowid(slot), expected_, buffer_);
        } catch (const RecordConflict& e) {
            // The stale copy would fail again at every move: the clerk starts over
            // from what is stored now.
            rereadAfterConflict(slot);
            throw error(e.message() + QStringLiteral(". The change was not saved"));
        } catch (const Error& e) {
            throw error(e.message());
        }
        store_.setRow(slot, buffer_);
        std::erase(ordered_, slot);
        placePostedSlot(slot);
        return;
    }
    const int numbered = numberedField_ && !buffer_[numberedField_->column()].isValid()
                             ? numberedField_->column()
                             : -1;
    if (numbered >= 0)
        buffer_[numbered] = pickNumber_();
    qint64 rowid = -1;
    try {
        rowid = file_->insertRow(buffer_);
    } catch (const Error& e) {
        // The number stays given (it is never given twice), but not to this record.
        if (numbered >= 0)
            buffer_[numbered] = QVariant();
        throw error(e.message());
    }
    placePostedSlot(store_.appendRow(rowid, buffer_));
}

// Equal keys stand in slot order, as a fresh read puts them: an edited record
// keeps its place, a new one goes after them.
void Table::placePostedSlot(int slot) {
    auto at = std::partition_point(ordered_.begin(), ordered_.end(), [&](int other) {
        const int c = order_->compare(other, slot);
        return c < 0 || (c == 0 && other < slot);
    });
    ordered_.insert(at, slot);
    rebuildView();
    const int previous = current_;
    placeOnSlot(slot);
    if (viewCount() > 0 && (current_ < 0 || viewSlot(current_) != slot))
        current_ = std::clamp(previous, 0, viewCount() - 1);
}

void Table::rereadAfterConflict(int slot) {
    std::optional<std::vector<QVariant>> stored;
    try {
        stored = file_->readRow(store_.rowid(slot));
    } catch (const Error&) {
        // Unreadable just now: the record shows as it was read last.
        stored = store_.row(slot);
    }
    dropEditing();
    std::erase(ordered_, slot);
    if (stored) {
        store_.setRow(slot, *stored);
        placePostedSlot(slot);
    } else {
        const int position = current_;
        store_.kill(slot);
        rebuildView();
        current_ = viewCount() > 0 ? std::min(position, viewCount() - 1) : -1;
    }
    notify([](DataLink* l) { l->editingChanged(); });
    notify([](DataLink* l) { l->dataSetChanged(); });
}

void Table::dropEditing() {
    state_ = State::Browse;
    modified_ = false;
    buffer_.clear();
    expected_.clear();
    insertRow_ = -1;
}

void Table::Cancel() {
    if (state_ != State::Edit && state_ != State::Insert)
        return;
    notify([](DataLink* l) { l->checkBrowseMode(); });
    const bool wasInsert = state_ == State::Insert;
    dropEditing();
    if (wasInsert && viewCount() > 0)
        current_ = std::clamp(current_, 0, viewCount() - 1);
    notify([](DataLink* l) { l->editingChanged(); });
    notify([](DataLink* l) { l->dataSetChanged(); });
}

void Table::Delete() {
    checkActive();
    if (state_ == State::Insert) {
        Cancel();
        return;
    }
    if (viewCount() == 0)
        throw error(QStringLiteral("Cannot perform this operation on an empty dataset"));
    if (state_ == State::Edit)
        Cancel();
    notify([](DataLink* l) { l->checkBrowseMode(); });
    if (!CanModify())
        throw error(QStringLiteral("Cannot modify a read-only dataset"));
    const int slot = viewSlot(current_);
    try {
        // A number once given stays given, also when its record goes.
        if (numberedField_ && store_.column(numberedField_->column()).value(slot).isValid())
            file_->recordNumber(numberedField_->FieldName(),
                                store_.column(numberedField_->column()).value(slot).toLongLong());
        file_->deleteRow(store_.rowid(slot), store_.row(slot));
    } catch (const RecordConflict& e) {
        rereadAfterConflict(slot);
        throw error(e.message() + QStringLiteral(". The record was not deleted"));
    } catch (const Error& e) {
        throw error(e.message());
    }
    store_.kill(slot);
    std::erase(ordered_, slot);
    const int position = current_;
    rebuildView();
    current_ = viewCount() > 0 ? std::min(position, viewCount() - 1) : -1;
    notify([](DataLink* l) { l->dataSetChanged(); });
}

void Table::Refresh() {
    checkActive();
    settle(true);
    const qint64 rowid = current_ >= 0 ? store_.rowid(viewSlot(current_)) : -1;
    try {
        store_ = file_->readAll();
    } catch (const Error& e) {
        throw error(e.message());
    }
    rebuildOrder(order_->columns());
    rebuildView();
    placeOnSlot(rowid >= 0 ? store_.findRowid(rowid) : -1);
    notify([](DataLink* l) { l->dataSetChanged(); });
}

// ---- moves ------------------------------------------------------------------

// The target is worked out only after the settle: a post can move the record.
void Table::moveTo(const std::function<int()>& target) {
    checkActive();
    settle(false);
    if (viewCount() == 0)
        return;
    const int position = std::clamp(target(), 0, viewCount() - 1);
    if (position == current_)
        return;
    current_ = position;
    notify([](DataLink* l) { l->recordScrolled(); });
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
    moveTo([this] { return viewCount() - 1; });
}

int Table::RecNo() const {
    checkActive();
    if (state_ == State::Insert)
        return -1;
    return current_ + 1;
}

void Table::SetRecNo(int number) {
    checkActive();
    settle(false);
    if (number == current_ + 1 || number < 1 || number > viewCount())
        return;
    current_ = number - 1;
    notify([](DataLink* l) { l->recordScrolled(); });
}

qint64 Table::Bookmark() const {
    checkActive();
    return current_ >= 0 ? store_.rowid(viewSlot(current_)) : -1;
}

qint64 Table::RowBookmark(int row) const {
    if (!Active())
        return -1;
    if (state_ == State::Insert) {
        if (row == insertRow_)
            return -1;
        if (row > insertRow_)
            --row;
    }
    if (row < 0 || row >= viewCount())
        return -1;
    return store_.rowid(viewSlot(row));
}

void Table::GotoBookmark(qint64 bookmark) {
    checkActive();
    settle(true);
    const int slot = store_.findRowid(bookmark);
    for (int i = 0, n = viewCount(); i < n && slot >= 0; ++i)
        if (viewSlot(i) == slot) {
            if (i != current_) {
                current_ = i;
                notify([](DataLink* l) { l->recordScrolled(); });
            }
            return;
        }
}

} // namespace apteka::dataset
