// Where the keyboard is, plain at a glance: a ring around the pane control that has the focus
// (a drive box, a list, a pattern or path box), and the selections of the lists without it drawn
// in a paler colour, so that the pane F5, F6, F7 and F2 act on is seen at once, in light and dark
// themes alike.
#pragma once

#include <QObject>
#include <QPalette>
#include <QPointer>

#include <vector>

class QAbstractItemView;
class QWidget;

namespace ruv {

class FocusMarks : public QObject
{
public:
    // `controls`: the children of `client` that show a ring when they, or what is inside them,
    // have the focus; `lists`: those whose selection pales without it.
    FocusMarks(
        QWidget *client, std::vector<QWidget *> controls, std::vector<QAbstractItemView *> lists);

    // Places the ring again, once the controls have moved.
    void follow();
    // The control the ring stands around, if any.
    QWidget *marked() const { return m_marked; }
    // Takes the lists' colours again from the theme, once it has changed while ruv runs.
    void followTheme();

    // `palette` with its selection pale: a list's without the focus.
    static QPalette paled(QPalette palette);

private:
    void focusMoved(QWidget *now);
    void paintLists();

    QWidget *m_ring;
    std::vector<QWidget *> m_controls;
    struct List
    {
        QAbstractItemView *view;
        QPalette own, pale;
    };
    std::vector<List> m_lists;
    QPointer<QWidget> m_marked;
    bool m_painted = false; // the lists have their marks
};

} // namespace ruv
