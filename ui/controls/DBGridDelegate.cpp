#include "DBGridDelegate.h"

#include "DBGridModel.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

namespace apteka::ui {

namespace {

// One entry per record the lookup table shows now: its result as text, its key as data.
void addLookupChoices(QComboBox* box, const dataset::Field* lookupField) {
    const dataset::Table* lookup = lookupField->LookupDataSet;
    // Without an open lookup table the list stays empty, and no choice can be written from it.
    if (!lookup || !lookup->Active())
        return;
    const dataset::Field* key = lookup->FindField(lookupField->LookupKeyFields);
    const dataset::Field* result = lookup->FindField(lookupField->LookupResultField);
    if (!key || !result)
        return;
    // Values are read by row number, so the lookup table's current record need not move.
    for (int row = 0, rows = lookup->RowCount(); row < rows; ++row)
        box->addItem(result->displayTextOf(result->ValueAt(row)), key->ValueAt(row));
}

// A cell the style would draw as text alone, on one line, left to right, without the focus
// frame or the editing frame; any other is left to the style.
bool drawnAsOneLine(const QStyleOptionViewItem& cell, const QStyle* style) {
    constexpr auto kOtherParts = QStyleOptionViewItem::WrapText |
                                 QStyleOptionViewItem::HasCheckIndicator |
                                 QStyleOptionViewItem::HasDecoration;
    // The direct drawing copies what Fusion does, so the class name must match exactly. A style
    // sheet puts another style class in front, and its cells go to the base class. Line breaks in
    // a value arrive here as LineSeparator, which marks a text of several lines.
    return qstrcmp(style->metaObject()->className(), "QFusionStyle") == 0 &&
           !(cell.features & kOtherParts) &&
           !(cell.state & (QStyle::State_HasFocus | QStyle::State_Editing)) &&
           cell.direction == Qt::LeftToRight && !cell.text.contains(QChar::LineSeparator);
}

void layOutOneLine(QTextLayout& layout, const QTextOption& option, int width) {
    layout.setTextOption(option);
    // The text must be laid out between beginLayout and endLayout; a single createLine keeps it to
    // one line.
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(width);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
}

// The text within the cell's margins, set vertically by the height of its line and cut with
// an ellipsis where it is too wide, as the style sets it.
void drawText(QPainter* painter, const QStyleOptionViewItem& cell, const QStyle* style) {
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, cell.widget) + 1;
    // With a margin of 3, a cell 100 wide leaves 94 for the text.
    const QRect room = cell.rect.adjusted(margin, 0, -margin, 0);
    QTextOption option;
    option.setWrapMode(QTextOption::ManualWrap);
    option.setTextDirection(cell.direction);
    option.setAlignment(QStyle::visualAlignment(cell.direction, cell.displayAlignment));
    QTextLayout layout(cell.text, cell.font);
    layOutOneLine(layout, option, room.width());
    const QRect placed = QStyle::alignedRect(Qt::LeftToRight, cell.displayAlignment,
                                             layout.boundingRect().size().toSize(), room);
    if (layout.lineAt(0).naturalTextWidth() > room.width()) {
        // Changing the text discards the finished line, so the shortened text has to be laid out
        // again.
        layout.setText(
            QFontMetrics(cell.font).elidedText(cell.text, cell.textElideMode, room.width()));
        layOutOneLine(layout, option, room.width());
    }
    layout.draw(painter, QPointF(room.x(), placed.top()));
}

} // namespace

void DBGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    // initStyleOption fills in the copy. The fallback below gets the untouched option, as the base
    // class fills in its own.
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
    if (!drawnAsOneLine(cell, style)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    painter->setClipRect(cell.rect);
    // Background and selection come first, so that the text stands on top of them.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, cell.widget);
    if (!cell.text.isEmpty()) {
        QPalette::ColorGroup group =
            cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        // A disabled cell keeps its disabled colours; an enabled one in a window that is not
        // active takes the inactive ones.
        if (group == QPalette::Normal && !(cell.state & QStyle::State_Active))
            group = QPalette::Inactive;
        painter->setPen(cell.palette.color(group, cell.state & QStyle::State_Selected
                                                      ? QPalette::HighlightedText
                                                      : QPalette::Text));
        drawText(painter, cell, style);
    }
    painter->restore();
}

QWidget* DBGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                      const QModelIndex& index) const {
    const auto* model = qobject_cast<const DBGridModel*>(index.model());
    const dataset::Field* field = model ? model->field(index.column()) : nullptr;
    // Without an editor from here the view opens none, and the grid's editCell then stops.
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
    // Stops typing at the field's size; a size of 0 sets no limit.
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
    if (const QVariant value = valueOf(editor); value.isValid())
        model->setData(index, value, Qt::EditRole);
}

QVariant DBGridDelegate::valueOf(const QWidget* editor) {
    if (const auto* line = qobject_cast<const QLineEdit*>(editor))
        return line->text();
    if (const auto* box = qobject_cast<const QComboBox*>(editor); box && box->currentIndex() >= 0)
        return box->currentData();
    return {};
}

} // namespace apteka::ui
