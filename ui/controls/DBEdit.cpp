#include "DBEdit.h"

#include "Dialogs.h"
#include "ErrorTrap.h"

#include <QKeyEvent>
#include <QTimer>

namespace apteka::ui {

namespace {

// A popup or another window taking the focus is not the user leaving the box.
bool leavesTheBox(const QFocusEvent* event) {
    return event->reason() != Qt::PopupFocusReason &&
           event->reason() != Qt::ActiveWindowFocusReason;
}

} // namespace

DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent) {
    link_.onActiveChanged = [this](bool) { showField(); };
    link_.onDataSetChanged = [this] { showField(); };
    link_.onRecordScrolled = [this] { showField(); };
    link_.onRecordChanged = [this](dataset::Field* changed) {
        if (!changed || changed == field())
            showField();
    };
    link_.onEditingChanged = [this] {
        if (!link_.table() || link_.table()->state() == dataset::Table::State::Browse)
            showField();
    };
    link_.onUpdateData = [this] {
        try {
            pushText();
        } catch (...) {
            refocusAfterError();
            throw;
        }
    };
    link_.onFocusField = [this](dataset::Field* wanted) {
        if (wanted == field())
            setFocus();
    };
    connectGuarded(this, &QLineEdit::textEdited, this, &DBEdit::takeUserChange);
    showField();
}

void DBEdit::setDataSource(dataset::DataSource* source) {
    link_.setDataSource(source);
    showField();
}

void DBEdit::setDataField(const QString& fieldName) {
    fieldName_ = fieldName;
    showField();
}

void DBEdit::setDataReadOnly(bool readOnly) {
    dataReadOnly_ = readOnly;
    showField();
}

dataset::Field* DBEdit::field() const {
    return link_.active() ? link_.table()->FindField(fieldName_) : nullptr;
}

bool DBEdit::editable() const {
    const dataset::Field* f = field();
    return f && !dataReadOnly_ && f->CanModify() && link_.table()->CanModify();
}

void DBEdit::showField() {
    changed_ = false;
    // Also shuts the context menu's and drops' ways of changing the text.
    setReadOnly(!editable());
    const dataset::Field* f = field();
    if (f && f->DataType() == dataset::FieldType::String && f->Size() > 0)
        setMaxLength(f->Size());
    if (!f) {
        setText(QString());
        return;
    }
    // The editable form shows only while the user can type into it; otherwise the formatted one
    // does. setText does not emit textEdited, so this does not come back through takeUserChange.
    setText(hasFocus() && editable() ? f->EditText() : f->DisplayText());
}

void DBEdit::pushText() {
    if (!changed_)
        return;
    dataset::Field* f = field();
    if (!f)
        return;
    f->SetEditText(text());
    // Reached only if the field took the text. After an error the flag stays set, and the next
    // push tries again.
    changed_ = false;
}

void DBEdit::refocusAfterError() {
    // The box that reported the error has taken the focus meanwhile; give it back.
    QTimer::singleShot(0, this, [this] {
        setFocus();
        selectAll();
    });
    setFocus();
    selectAll();
}

void DBEdit::takeUserChange() {
    // Keys start the edit before they change the text; a paste from the context
    // menu, a drop or an input method commit only tell afterwards.
    dataset::Table* table = link_.table();
    if (editable() && table->state() == dataset::Table::State::Browse) {
        // Edit may send notifications that redisplay the field, so the user's text and cursor are
        // kept here and put back below if the text was replaced.
        const QString typed = text();
        const int cursor = cursorPosition();
        if (!guarded([table] { table->Edit(); })) {
            showField();
            return;
        }
        if (text() != typed) {
            setText(typed);
            setCursorPosition(cursor);
        }
    }
    changed_ = true;
}

void DBEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (changed_) {
            showField();
            selectAll();
        }
        event->accept();
        return;
    }
    const QString typed = event->text();
    // Control characters, such as the one Enter produces, do not count as text and go to the base
    // class without starting an edit.
    const bool printable = !typed.isEmpty() && typed.at(0).isPrint();
    const bool erasing = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete ||
                         event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste);
    if (!printable && !erasing) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (!editable() || (printable && !field()->IsValidChar(typed.at(0)))) {
        dialogs().beep();
        return;
    }
    // The table must be in edit before the text changes; if that fails, the key is dropped and the
    // text stays as it was.
    if (guarded([this] { link_.table()->Edit(); }))
        QLineEdit::keyPressEvent(event);
}

void DBEdit::focusInEvent(QFocusEvent* event) {
    // Before the base class, which selects the text when tabbed into.
    if (!changed_ && editable() && text() != field()->EditText())
        setText(field()->EditText());
    QLineEdit::focusInEvent(event);
}

void DBEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (!leavesTheBox(event))
        return;
    if (!guarded([this] { pushText(); })) {
        refocusAfterError();
        return;
    }
    // Back from the editable form to the formatted one, now that the text is written or was never
    // changed.
    if (!changed_ && field())
        setText(field()->DisplayText());
}

} // namespace apteka::ui
