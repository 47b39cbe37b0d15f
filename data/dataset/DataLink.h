#pragma once

namespace apteka::dataset {

class Field;
class Table;

// How a control, a detail table or the chart observes a table. The table tells
// its links in this order of kinds: active changed, data set changed, record
// scrolled, record (field) changed, editing changed, update data.
class DataLink {
public:
    virtual ~DataLink() = default;

    virtual void activeChanged(bool /*active*/) {}
    // Rows, order or range changed: everything shown must be read again.
    virtual void dataSetChanged() {}
    // Another record became current.
    virtual void recordScrolled() {}
    // A value of the current record changed; null when the whole record did.
    virtual void recordChanged(Field* /*field*/) {}
    virtual void editingChanged() {}
    // Before a post: push pending text into the record.
    virtual void updateData() {}
    // Before the table moves, posts, cancels or starts an edit (details settle here).
    virtual void checkBrowseMode() {}
    // The table returned to browse after its controls' texts were taken in.
    virtual void browseAfterUpdate() {}
    // A required field is empty: the control showing it takes the focus.
    virtual void focusField(Field* /*field*/) {}
    // The current record is to be shown in the middle, where the records before it allow.
    virtual void centreCurrentRecord() {}
};

} // namespace apteka::dataset
