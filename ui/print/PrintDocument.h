#pragma once

#include <QString>
#include <QStringList>
#include <Qt>
#include <vector>

namespace apteka::print {

struct PrintColumn {
    QString title;
    // Share of the page's width, against the other columns' weights.
    double weight = 1;
    Qt::Alignment alignment = Qt::AlignLeft;
};

// A table to print, whatever it is drawn on: a title and lines under it on the first page,
// the columns' titles on every page, the rows, and one line after the last row.
struct PrintDocument {
    QString title;
    QStringList headerLines;
    std::vector<PrintColumn> columns;
    std::vector<QStringList> rows;
    QString lastLine;
};

} // namespace apteka::print
