#include "ui/print/StockList.h"

#include <QLocale>

namespace apteka::print {

QString filterInWords(std::optional<double> below) {
    if (!below)
        return QStringLiteral("все лекарства");
    return QStringLiteral("лекарства с ценой меньше %1").arg(QLocale().toString(*below));
}

PrintDocument stockListDocument(const StockListSetting& setting,
                                const std::vector<StockListEntry>& entries) {
    const QLocale locale;
    PrintDocument document;
    document.title = QStringLiteral("Остатки лекарств");
    document.headerLines = {
        QStringLiteral("Склад: %1").arg(setting.storeRoom),
        QStringLiteral("Дата и время: %1")
            .arg(locale.toString(setting.printedAt, QLocale::ShortFormat)),
        QStringLiteral("Порядок: %1")
            .arg(setting.order.isEmpty() ? QStringLiteral("по номеру записи") : setting.order),
        QStringLiteral("Отбор: %1").arg(filterInWords(setting.below))};
    // The grid's widths in characters; its balance column is printed as the balance.
    document.columns = {{QStringLiteral("Название"), 28},
                        {QStringLiteral("Название-2"), 24},
                        {QStringLiteral("Название-3"), 26},
                        {QStringLiteral("Категория"), 22},
                        {QStringLiteral("Цена"), 14, Qt::AlignRight},
                        {QStringLiteral("Остаток"), 13, Qt::AlignRight},
                        {QStringLiteral("Стеллаж"), 15}};
    qint64 sum = 0;
    document.rows.reserve(entries.size());
    for (const StockListEntry& entry : entries) {
        sum += entry.balance.value_or(0);
        document.rows.push_back({entry.name1, entry.name2, entry.name3, entry.category, entry.price,
                                 entry.balance ? locale.toString(*entry.balance) : QString(),
                                 entry.shelf});
    }
    document.lastLine = QStringLiteral("Лекарств: %1, сумма остатков: %2")
                            .arg(locale.toString(qint64(entries.size())), locale.toString(sum));
    return document;
}

} // namespace apteka::print
