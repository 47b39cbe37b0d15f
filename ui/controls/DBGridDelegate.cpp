#include "DBGridDelegate.h"

#include "DBGridModel.h"

#include <QComboBox>
#include <QLineEdit>

namespace apteka::ui {

namespace {

// One entry per record the lookup table shows now: its result as text, its key as data.
void addLookupChoices(QComboBox* box, const dataset::Field* lookupField) {
    const dataset::Table* lookup = lookupField->LookupDataSet;
    if (!lookup || !lookup->Active())
        return;
    const dataset::Field* key = lookup->FindField(lookupField->LookupKeyFields);
    const dataset::Field* result = lookup->FindField(lookupField->LookupResultField);
    if (!key || !result)
        return;
    for (int row = 0, rows = lookup->RowCount(); row < rows; ++row)
        box->addItem(result->displayTextOf(result->ValueAt(row)), key->ValueAt(row));
}

} // namespace

QWidget* DBGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                      const QModelIndex& index) const {
    const auto* model = qobject_cast<const DBGridModel*>(index.model());
    const dataset::Field* field = model ? model->field(index.column()) : nullptr;
    if (!field)
        return nullptr;
    if (field->IsLookup()) {
        auto* box = new QComboBox(parent);
        box->setEditable(false);
        addLookupChoices(box, field);
        return box;
    }
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    edit->setAlignment(Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt()));
    if (field->DataType() == dataset::FieldType::String && field->Size() > 0)
        edit->setMaxLength(field->Size());
    return edit;
}

void DBGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const QVariant value = index.data(Qt::EditRole);
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setText(value.toString());
    else if (auto* box = qobject_cast<QComboBox*>(editor))
        box->setCurrentIndex(box->findData(value));
}

void DBGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                  const QModelIndex& index) const {
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        model->setData(index, line->text(), Qt::EditRole);
    else if (auto* box = qobject_cast<QComboBox*>(editor); box && box->currentIndex() >= 0)
        model->setData(index, box->currentData(), Qt::EditRole);
}

} // namespace apteka::ui
