#pragma once

#include <QFont>
#include <QString>

namespace apteka::ui {

// A font of the forms, sized in pixels as designed at 96 dpi. The forms' Windows
// font names are mapped to installed fonts of the same metrics.
QFont formFont(const QString& family, int pixels, bool bold = false);

} // namespace apteka::ui
