#pragma once

#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

namespace apteka::dataset {

class Field;

// What some fields read in a record an edit posted, before and after the post; whether any of
// them changed, and whether the record moved in the order.
struct PostedReading {
    int Slot;
    std::vector<QVariant> Before;
    std::vector<QVariant> After;
    bool Changed;
    bool Moved;
};

// The posts of edits since the last other change of a table's view, oldest first, each between
// the view's marks before and after it: what lets a reader of the view follow those posts
// instead of reading every record again. Only the latest are kept; a mark older than these
// reads as a change of any kind.
class PostedEditLog {
public:
    using Mark = quint64;
    using Row = std::vector<QVariant>;
    // What a field reads in a stored row.
    using ReadField = std::function<QVariant(const Row& row, const Field* field)>;

    // An edit posted from the view at `before` left it at `after`; `slot` is where the row
    // stands, for a reader that follows rows (-1 when none does). A post from a view that the
    // last post did not leave starts the log anew.
    void note(Mark before, Mark after, Row oldRow, Row postedRow, bool moved, int slot = -1);
    void clear() { edits_.clear(); }

    // What `fields` read in each record posted since the view stood at `mark`, oldest first,
    // when those posts are all that changed it up to `now`; nothing when it changed otherwise.
    std::optional<std::vector<PostedReading>> since(Mark mark, Mark now,
                                                    const std::vector<const Field*>& fields,
                                                    const ReadField& read) const;

private:
    struct PostedEdit {
        Mark Before;
        Mark After;
        int Slot;
        Row OldRow;
        Row PostedRow;
        bool Moved;
    };
    std::vector<PostedEdit> edits_;
};

} // namespace apteka::dataset
