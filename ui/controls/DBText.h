#pragma once

#include "ControlLink.h"

#include <QLabel>

namespace apteka::ui {

// A label showing the display text of one field of the current record.
class DBText : public QLabel {
    Q_OBJECT
public:
    explicit DBText(QWidget* parent = nullptr);

    void setDataSource(dataset::DataSource* source);
    void setDataField(const QString& fieldName);

private:
    void showField();

    ControlLink link_;
    QString fieldName_;
};

} // namespace apteka::ui
