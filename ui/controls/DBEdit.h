#pragma once

#include "ControlLink.h"

#include <QLineEdit>

namespace apteka::ui {

// An edit box showing one field of the current record. Typing puts the table
// into edit; the text goes into the field on leaving the box or before a post.
class DBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DBEdit(QWidget* parent = nullptr);

    void setDataSource(dataset::DataSource* source);
    void setDataField(const QString& fieldName);
    const QString& dataField() const { return fieldName_; }
    // A read-only data edit never starts an edit.
    void setDataReadOnly(bool readOnly);

    dataset::Field* field() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool editable() const;
    void showField();
    // Writes a changed text into the field; raises the field's errors.
    void pushText();
    void takeUserChange();
    void refocusAfterError();

    ControlLink link_;
    QString fieldName_;
    bool dataReadOnly_ = false;
    bool changed_ = false;
};

} // namespace apteka::ui
