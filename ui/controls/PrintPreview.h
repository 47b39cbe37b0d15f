#pragma once

#include "ui/print/PrintDocument.h"

class QPrintPreviewDialog;
class QWidget;

namespace apteka::ui {

// The print preview of a document over `parent`, on the locale's paper: the user prints from
// there, to a printer or to a PDF file. Window-modal; it returns at once and the dialog deletes
// itself when it closes. A page that cannot be painted goes to the standard error box.
QPrintPreviewDialog* openPrintPreview(QWidget* parent, print::PrintDocument document);

} // namespace apteka::ui
