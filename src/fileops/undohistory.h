// The actions that Ctrl+Z can still take back, newest last, within a bound on the memory their
// journals hold: a large move is kept until it is undone, and many of them would otherwise grow
// without end.
#pragma once

#include "actionjournal.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace ruv {

class UndoHistory
{
public:
    static constexpr size_t kMostBytes = size_t(64) << 20;
    explicit UndoHistory(size_t mostBytes = kMostBytes)
        : m_mostBytes(mostBytes)
    {
    }

    // Records an action that has ended, with the line that told it. The oldest go while the
    // history holds more than its bound (the newest stays, whatever it holds): their lines are
    // returned, oldest first, so that the window can say they can no longer be undone.
    QStringList add(std::shared_ptr<ActionJournal> journal, QString line);
    // Drops the actions that changed nothing (a failure first, a cancel at once); one whose
    // journal is held, by its job or by an undo, may yet change something.
    void dropUnchanged();
    void remove(const std::shared_ptr<ActionJournal> &journal);
    bool isEmpty() const { return m_actions.empty(); }
    std::shared_ptr<ActionJournal> last() const;
    size_t heldBytes() const;

private:
    struct Action
    {
        std::shared_ptr<ActionJournal> journal;
        QString line;
    };
    size_t m_mostBytes;
    std::vector<Action> m_actions;
};

} // namespace ruv
