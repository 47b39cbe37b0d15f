/*
 * Keeps a label in step with one named field by running showField() from the link's callbacks and
 * after each change of source or field name.
 */
#include "DBText.h"

namespace apteka::ui {

DBText::DBText(QWidget* parent) : QLabel(parent) {
    link_.onActiveChanged = [this](bool) { showField(); };
    link_.onDataSetChanged = [this] { showField(); };
    link_.onRecordScrolled = [this] { showField(); };
    link_.onRecordChanged = [this](dataset::Field*) { showField(); };
    link_.onEditingChanged = [this] { showField(); };
}

void DBText::setDataSource(dataset::DataSource* source) {
    link_.setDataSource(source);
    showField();
}

void DBText::setDataField(const QString& fieldName) {
    fieldName_ = fieldName;
    showField();
}

void DBText::showField() {
    // The field is looked up by name each time, so no field pointer is kept; a closed table or an
    // unknown name empties the label.
    const dataset::Field* field = link_.active() ? link_.table()->FindField(fieldName_) : nullptr;
    setText(field ? field->DisplayText() : QString());
}

} // namespace apteka::ui
