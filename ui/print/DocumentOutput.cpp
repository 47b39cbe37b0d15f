#include "ui/print/DocumentOutput.h"

#include "data/errors/Errors.h"
#include "ui/print/PageLayout.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <langinfo.h>

namespace apteka::print {

QPageSize localePageSize() {
    // glibc keeps the paper's size in millimetres as the pointer's value.
    const auto width = static_cast<int>(reinterpret_cast<intptr_t>(nl_langinfo(_NL_PAPER_WIDTH)));
    const auto height = static_cast<int>(reinterpret_cast<intptr_t>(nl_langinfo(_NL_PAPER_HEIGHT)));
    if (width <= 0 || height <= 0)
        return QPageSize(QPageSize::A4);
    const QPageSize::PageSizeId known =
        QPageSize::id(QSizeF(width, height), QPageSize::Millimeter, QPageSize::FuzzyMatch);
    return known != QPageSize::Custom ? QPageSize(known)
                                      : QPageSize(QSizeF(width, height), QPageSize::Millimeter);
}

void paintDocument(const PrintDocument& document, QPagedPaintDevice& device) {
    QPainter painter;
    if (!painter.begin(&device))
        throw FileError(QStringLiteral("cannot start printing"));
    const PageLayout layout(document, device, QRectF(0, 0, device.width(), device.height()));
    for (int page = 0; page < layout.pageCount(); ++page) {
        if (page > 0)
            device.newPage();
        layout.paint(painter, page);
    }
    painter.end();
}

void writePdf(const PrintDocument& document, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    {
        QPdfWriter writer(&file);
        writer.setTitle(document.title);
        writer.setCreator(QStringLiteral("apteka"));
        writer.setResolution(300);
        writer.setPageSize(localePageSize());
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        paintDocument(document, writer);
    }
    if (!file.commit())
        throw FileError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace apteka::print
