#include "focusmarks.h"

#include "appearance.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>

#include <algorithm>

namespace ruv {

namespace {

constexpr int kRingWidth = 2;

// A frame drawn around a control, in the theme's selection colour; clicks go through it.
class Ring : public QWidget
{
public:
    explicit Ring(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("focusRing"));
        setAccessibleName(QStringLiteral("フォーカスの枠"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Seen on the window's background as any border must be (WCAG: 3:1).
        const QColor ring = readableOn(palette().color(QPalette::Active, QPalette::Highlight),
            palette().color(QPalette::Active, QPalette::Window), 3.0);
        QPainter painter(this);
        painter.setPen(QPen(ring, kRingWidth));
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
};

} // namespace

FocusMarks::FocusMarks(
    QWidget *client, std::vector<QWidget *> controls, std::vector<QAbstractItemView *> lists)
    : QObject(client)
    , m_ring(new Ring(client))
    , m_controls(std::move(controls))
{
    for (QAbstractItemView *view : lists)
        m_lists.push_back({view, view->palette(), paled(view->palette())});
    connect(qApp, &QApplication::focusChanged, this,
        [this](QWidget *, QWidget *now) { focusMoved(now); });
    focusMoved(QApplication::focusWidget());
}

QPalette FocusMarks::paled(QPalette palette)
{
    // A third of the selection's colour on the list's own background, or a grey where that is
    // too faint to be seen (a dark theme), its text the list's: a selection still seen, and
    // never taken for the one that has the keys.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor base = palette.color(group, QPalette::Base);
        QColor pale = mixed(palette.color(group, QPalette::Highlight), base, 1.0 / 3);
        if (contrastRatio(pale, base) < 1.3)
            pale = mixed(palette.color(group, QPalette::Text), base, 0.25);
        palette.setColor(group, QPalette::Highlight, pale);
        palette.setColor(group, QPalette::HighlightedText, palette.color(group, QPalette::Text));
    }
    return palette;
}

void FocusMarks::focusMoved(QWidget *now)
{
    const auto holder = std::find_if(m_controls.begin(), m_controls.end(),
        [now](QWidget *control) { return now && (control == now || control->isAncestorOf(now)); });
    // Focus that left the window (a dialog, another program) leaves the marks as they are.
    if (now && now->window() != m_ring->window())
        return;
    QWidget *const marked = holder != m_controls.end() ? *holder : nullptr;
    // A move between the buttons, or within one control, changes no list.
    if (marked != m_marked || !m_painted) {
        m_marked = marked;
        paintLists();
    }
    follow();
}

void FocusMarks::paintLists()
{
    m_painted = true;
    for (const List &list : m_lists)
        list.view->setPalette(list.view == m_marked ? list.own : list.pale);
}

void FocusMarks::followTheme()
{
    // A list's own colours are those it inherits, once the ones it was given are dropped.
    for (List &list : m_lists) {
        list.view->setPalette(QPalette());
        list.own = list.view->palette();
        list.pale = paled(list.own);
    }
    paintLists();
    m_ring->update();
}

void FocusMarks::follow()
{
    if (!m_marked) {
        m_ring->hide();
        return;
    }
    m_ring->setGeometry(
        m_marked->geometry().adjusted(-kRingWidth, -kRingWidth, kRingWidth, kRingWidth));
    m_ring->show();
    m_ring->raise();
}

} // namespace ruv
