#include "pathbox.h"

#include "filename.h"

namespace ruv {

PathBox::PathBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
}

void PathBox::setNativePath(const QByteArray &path)
{
    m_nativePath = path;
    m_shownText = displayName(view(path));
    setPlainText(m_shownText);
}

QByteArray PathBox::nativePath() const
{
    const QString text = toPlainText();
    if (!m_nativePath.isNull() && text == m_shownText)
        return m_nativePath;
    return text.toUtf8();
}

} // namespace ruv
