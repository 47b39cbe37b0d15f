#include "ui/controls/PrintPreview.h"

#include "ui/controls/ErrorTrap.h"
#include "ui/print/DocumentOutput.h"

#include <QPrintPreviewDialog>
#include <QPrinter>

namespace apteka::ui {

QPrintPreviewDialog* openPrintPreview(QWidget* parent, print::PrintDocument document) {
    auto* printer = new QPrinter(QPrinter::HighResolution);
    printer->setPageSize(print::localePageSize());
    printer->setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    printer->setDocName(document.title);
    printer->setCreator(QStringLiteral("apteka"));
    auto* preview = new QPrintPreviewDialog(printer, parent);
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->setWindowTitle(document.title);
    // The dialog does not own its printer.
    QObject::connect(preview, &QObject::destroyed, [printer] { delete printer; });
    connectGuarded(preview, &QPrintPreviewDialog::paintRequested, preview,
                   [document = std::move(document)](QPrinter* target) {
                       print::paintDocument(document, *target);
                   });
    preview->open();
    return preview;
}

} // namespace apteka::ui
