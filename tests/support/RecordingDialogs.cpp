/*
 * Takes the place of the program's dialogs from construction to destruction and gathers the boxes
 * in one list, through a helper that also runs the test's callback.
 */
#include "tests/support/RecordingDialogs.h"

namespace apteka::test {

RecordingDialogs::RecordingDialogs() {
    ui::setDialogs(this);
}

RecordingDialogs::~RecordingDialogs() {
    ui::setDialogs(nullptr);
}

namespace {
// Appends first, so the callback already finds its box in boxes. The reference it gets points into
// that list and holds only until the list changes.
void record(RecordingDialogs& self, RecordingDialogs::Kind kind, const QString& text) {
    self.boxes.append({kind, text});
    if (self.onBox)
        self.onBox(self.boxes.last());
}
} // namespace

void RecordingDialogs::showError(const QString& text) {
    record(*this, Kind::Error, text);
}

void RecordingDialogs::showMessage(const QString& text) {
    record(*this, Kind::Message, text);
}

bool RecordingDialogs::confirmDelete() {
    record(*this, Kind::ConfirmDelete, QStringLiteral("Delete record?"));
    // Read after the callback has run, so onBox can still choose the answer to this very
    // confirmation.
    return confirmAnswer;
}

void RecordingDialogs::showLastChance(const QString& text) {
    record(*this, Kind::LastChance, text);
}

QStringList RecordingDialogs::texts(Kind kind) const {
    QStringList result;
    for (const Box& box : boxes)
        if (box.kind == kind)
            result << box.text;
    return result;
}

void RecordingDialogs::clear() {
    boxes.clear();
    beeps = 0;
}

} // namespace apteka::test
