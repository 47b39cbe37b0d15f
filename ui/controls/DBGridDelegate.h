#pragma once

#include <QStyledItemDelegate>

namespace apteka::ui {

// The cell editors of the grid: a line edit limited to the field's size, or for
// a lookup field a drop-down of the lookup table's current records, its items'
// data their keys. Editors are filled from and written into the model's edit
// role; the grid writes them itself, when it decides.
// A cell of one line of text is painted as the Fusion style paints it, from one layout of its
// text where the style makes four.
class DBGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    // What an editor holds, as the model's edit role takes it; invalid when it holds nothing.
    static QVariant valueOf(const QWidget* editor);
};

} // namespace apteka::ui
