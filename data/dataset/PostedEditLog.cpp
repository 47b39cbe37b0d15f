#include "data/dataset/PostedEditLog.h"

#include "data/dataset/Field.h"

#include <algorithm>
#include <bit>

namespace apteka::dataset {

namespace {

constexpr size_t kPostedEditsKept = 64;

// Equal as a reading shows them: of one type, a number to the bit.
bool sameValue(const QVariant& a, const QVariant& b) {
    if (a.typeId() != b.typeId())
        return false;
    if (a.typeId() == QMetaType::Double)
        return std::bit_cast<quint64>(a.toDouble()) == std::bit_cast<quint64>(b.toDouble());
    return a == b;
}

} // namespace

void PostedEditLog::note(Mark before, Mark after, Row oldRow, Row postedRow, bool moved, int slot) {
    if (!edits_.empty() && edits_.back().After != before)
        edits_.clear();
    if (edits_.size() == kPostedEditsKept)
        edits_.erase(edits_.begin());
    edits_.push_back({before, after, slot, std::move(oldRow), std::move(postedRow), moved});
}

std::optional<std::vector<PostedReading>>
PostedEditLog::since(Mark mark, Mark now, const std::vector<const Field*>& fields,
                     const ReadField& read) const {
    std::vector<PostedReading> readings;
    if (mark == now)
        return readings;
    const auto first = std::find_if(edits_.begin(), edits_.end(),
                                    [&](const PostedEdit& edit) { return edit.Before == mark; });
    if (first == edits_.end() || edits_.back().After != now)
        return std::nullopt;
    for (auto edit = first; edit != edits_.end(); ++edit) {
        PostedReading reading{edit->Slot, {}, {}, false, edit->Moved};
        for (const Field* field : fields) {
            // A lookup reads what its key finds in a cache filled at the opening.
            const int column = field->IsLookup() ? field->keyColumn() : field->column();
            if (column < 0)
                return std::nullopt;
            reading.Changed = reading.Changed || !sameValue(edit->OldRow[size_t(column)],
                                                            edit->PostedRow[size_t(column)]);
            reading.Before.push_back(read(edit->OldRow, field));
            reading.After.push_back(read(edit->PostedRow, field));
        }
        readings.push_back(std::move(reading));
    }
    return readings;
}

} // namespace apteka::dataset
