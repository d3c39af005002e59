#include "pathbox.h"

#include "base/filename.h"

#include <QKeyEvent>

namespace ruv {

PathBox::PathBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    // The box's own signal says when the user changed the text: comparing texts cannot, since
    // the document rewrites some characters (no-break spaces, line separators) as it stores them.
    connect(
        this, &QPlainTextEdit::textChanged, this, [this] { m_edited = m_edited || !m_setting; });
}

void PathBox::setNativePath(const QByteArray &path, DirectoryIdentity directory)
{
    m_nativePath = path;
    m_setDirectory = directory;
    m_setting = true;
    setPlainText(displayName(view(path)));
    m_setText = toPlainText();
    m_setting = false;
    m_edited = false;
}

void PathBox::keyPressEvent(QKeyEvent *event)
{
    // A path holds no line break: Enter would put an invisible one into it. Long paths still
    // wrap on their own.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool PathBox::holdsSetPath() const
{
    return !m_edited || toPlainText() == m_setText;
}

QByteArray PathBox::nativePath() const
{
    return holdsSetPath() ? m_nativePath : toPlainText().toUtf8();
}

TypedPath PathBox::typedPath() const
{
    return ruv::typedPath(toPlainText());
}

} // namespace ruv
