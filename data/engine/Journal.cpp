#include "data/engine/Journal.h"

namespace apteka::engine {

QString operationName(JournalEntry::Operation operation) {
    switch (operation) {
    case JournalEntry::Operation::Receipt:
        return QStringLiteral("receipt");
    case JournalEntry::Operation::Issue:
        return QStringLiteral("issue");
    case JournalEntry::Operation::Reversal:
        return QStringLiteral("reversal");
    }
    return {};
}

std::optional<JournalEntry::Operation> operationFromName(const QString& name) {
    for (const auto operation : {JournalEntry::Operation::Receipt, JournalEntry::Operation::Issue,
                                 JournalEntry::Operation::Reversal}) {
        if (operationName(operation) == name) {
            return operation;
        }
    }
    return std::nullopt;
}

} // namespace apteka::engine
