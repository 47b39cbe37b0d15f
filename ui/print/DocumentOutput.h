#pragma once

#include "ui/print/PrintDocument.h"

#include <QPageSize>

class QPagedPaintDevice;

namespace apteka::print {

// The paper of the user's locale (LC_PAPER), A4 when it names none.
QPageSize localePageSize();

// Paints every page of the document on a printer or a PDF writer set up already.
void paintDocument(const PrintDocument& document, QPagedPaintDevice& device);

// The document as a PDF file on the locale's paper, its fonts embedded; the file is replaced
// only when it is whole. FileError when it cannot be written.
void writePdf(const PrintDocument& document, const QString& path);

} // namespace apteka::print
