#pragma once

#include "ControlLink.h"

#include <QWidget>
#include <array>

class QToolButton;

namespace apteka::ui {

// A bar of ten buttons moving through and editing the records of a table; each
// button is enabled only while its action makes sense in the table's state.
class DBNavigator : public QWidget {
    Q_OBJECT
public:
    enum class Button { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh };
    static constexpr int kButtonCount = 10;

    explicit DBNavigator(QWidget* parent = nullptr);

    void setDataSource(dataset::DataSource* source);
    QToolButton* button(Button which) const { return buttons_[int(which)]; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void act(Button which);
    void updateButtons();

    ControlLink link_;
    std::array<QToolButton*, kButtonCount> buttons_{};
};

} // namespace apteka::ui
