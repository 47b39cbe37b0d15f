#pragma once

#include "ui/controls/Dialogs.h"

#include <QList>
#include <QString>
#include <functional>

namespace apteka::test {

// Keeps every box the program shows instead of showing it; installed for its lifetime.
class RecordingDialogs : public ui::Dialogs {
public:
    enum class Kind { Error, Message, ConfirmDelete, LastChance };
    struct Box {
        Kind kind;
        QString text;
    };

    RecordingDialogs();
    ~RecordingDialogs() override;

    void showError(const QString& text) override;
    void showMessage(const QString& text) override;
    bool confirmDelete() override;
    void showLastChance(const QString& text) override;
    void beep() override { ++beeps; }

    // Texts of the boxes of one kind, in the order shown.
    QStringList texts(Kind kind) const;
    QStringList errors() const { return texts(Kind::Error); }
    QStringList messages() const { return texts(Kind::Message); }
    void clear();

    QList<Box> boxes;
    int beeps = 0;
    // The answer to the next delete confirmations.
    bool confirmAnswer = true;
    // Called inside each box, as if the user looked at it while it was open.
    std::function<void(const Box&)> onBox;
};

} // namespace apteka::test
