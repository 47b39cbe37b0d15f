#pragma once

// What the table's own units share; not for other layers.

#include "data/dataset/DataLink.h"
#include "data/dataset/Table.h"
#include "data/engine/Storage.h"

#include <algorithm>
#include <exception>

namespace apteka::dataset {

// Runs an action when the scope ends, however it ends; the action must not throw.
template <class Action> class ScopeExit {
public:
    explicit ScopeExit(Action action) : action_(std::move(action)) {}
    ~ScopeExit() { action_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Action action_;
};

// Follows the master: settles before it moves, takes its key after.
class Table::MasterLink : public DataLink {
public:
    explicit MasterLink(Table* detail) : detail_(detail) {}
    void activeChanged(bool active) override {
        if (active)
            detail_->masterChanged();
        else
            detail_->masterClosing();
    }
    void dataSetChanged() override { detail_->masterChanged(); }
    void recordScrolled() override { detail_->masterChanged(); }
    void checkBrowseMode() override {
        if (detail_->Active())
            detail_->CheckBrowseMode();
    }

private:
    Table* detail_;
};

template <class Call> auto Table::onBehalf(Call&& call) const -> decltype(call()) {
    try {
        return call();
    } catch (const Error& e) {
        throw error(e.message());
    }
}

// A link may remove itself or another while it is told: only links still there hear.
template <class Tell> void Table::forEachLink(Tell&& tell) {
    if (disabled_ > 0)
        return;
    const std::vector<DataLink*> links = links_;
    for (DataLink* link : links)
        if (std::find(links_.begin(), links_.end(), link) != links_.end())
            tell(link);
}

template <class... Parameters, class... Arguments>
void Table::notify(void (DataLink::*event)(Parameters...), Arguments... arguments) {
    forEachLink([&](DataLink* link) { (link->*event)(arguments...); });
}

template <class... Parameters, class... Arguments>
void Table::notifyEvery(std::exception_ptr& failure, void (DataLink::*event)(Parameters...),
                        Arguments... arguments) {
    forEachLink([&](DataLink* link) {
        try {
            (link->*event)(arguments...);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    });
}

} // namespace apteka::dataset
