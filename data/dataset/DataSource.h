#pragma once

#include <QString>

namespace apteka::dataset {

class Table;

// The point to which controls bind; it only names the table they observe.
class DataSource {
public:
    DataSource(QString componentName, Table* table)
        : name_(std::move(componentName)), table_(table) {}

    const QString& name() const { return name_; }
    Table* DataSet() const { return table_; }

private:
    QString name_;
    Table* table_;
};

} // namespace apteka::dataset
