#pragma once

#include <QGroupBox>

namespace apteka::ui {

// A group box as the forms draw it: the title stands on the frame's top line, which runs through
// the middle of the title's height and is broken behind the text, so the contents stand at their
// given distance under the line. Drawn here rather than by the style, whose frames start under a
// band for the title. Not checkable.
class GroupBox : public QGroupBox {
    Q_OBJECT
public:
    using QGroupBox::QGroupBox;

    // The row of the frame's top line.
    int frameTop() const;
    // Where the title is drawn, its blanks included: the line is broken there.
    QRect titleRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace apteka::ui
