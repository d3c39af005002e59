/*
 * Keeps the journals of ended actions in one vector, oldest first, so that undo reads from the
 * back and trimming takes from the front. Journal sizes are asked anew at each count, not stored.
 */
#include "undohistory.h"

#include <algorithm>

namespace ruv {

QStringList UndoHistory::add(std::shared_ptr<ActionJournal> journal, QString line)
{
    m_actions.push_back({std::move(journal), std::move(line)});
    QStringList dropped;
    size_t held = heldBytes();
    // With a bound of 64 MiB and journals of 40, 30 and 10, the first goes and 40 stay.
    while (m_actions.size() > 1 && held > m_mostBytes) {
        held -= m_actions.front().journal->heldBytes();
        dropped << m_actions.front().line;
        m_actions.erase(m_actions.begin());
    }
    return dropped;
}

void UndoHistory::dropUnchanged()
{
    std::erase_if(m_actions, [](const Action &action) {
        // Emptiness is asked only while the journal is held here, and each hold that succeeds is
        // released again.
        if (!action.journal->hold())
            return false;
        const bool empty = action.journal->isEmpty();
        action.journal->release();
        return empty;
    });
}

void UndoHistory::remove(const std::shared_ptr<ActionJournal> &journal)
{
    std::erase_if(m_actions, [&](const Action &action) { return action.journal == journal; });
}

std::shared_ptr<ActionJournal> UndoHistory::last() const
{
    return m_actions.empty() ? nullptr : m_actions.back().journal;
}

size_t UndoHistory::heldBytes() const
{
    size_t bytes = 0;
    for (const Action &action : m_actions)
        bytes += action.journal->heldBytes();
    return bytes;
}

} // namespace ruv
