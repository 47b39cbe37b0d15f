/*
 * Makes pixel-sized fonts, registering substitutes for three Windows font names before the first
 * one is built.
 */
#include "Fonts.h"

namespace apteka::ui {

namespace {

void installSubstitutes() {
    // The initialiser of a local static runs once, so repeated formFont() calls do not register
    // again; the value itself is unused.
    static const bool installed = [] {
        QFont::insertSubstitution(QStringLiteral("MS Sans Serif"),
                                  QStringLiteral("Liberation Sans"));
        QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
        QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
        return true;
    }();
    (void)installed;
}

} // namespace

QFont formFont(const QString& family, int pixels, bool bold) {
    installSubstitutes();
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace apteka::ui
