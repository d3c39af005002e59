#include "pathbox.h"

#include <algorithm>

#include "base/filename.h"
#include "base/nativepath.h"

#include <QKeyEvent>

namespace ruv {

PathBox::PathBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Several chosen files may need more lines than the box has.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    // The box's own signal says when the user changed the text: comparing texts cannot, since
    // the document rewrites some characters (no-break spaces, line separators) as it stores them.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        m_edited = m_edited || !m_setting;
        markAnotherFolder();
    });
}

void PathBox::setShownDirectory(const QByteArray &directory)
{
    m_shownDirectory = normalizedDirectory(directory);
    markAnotherFolder();
}

void PathBox::markAnotherFolder()
{
    bool elsewhere = false;
    QByteArray folder;
    if (!m_shownDirectory.isEmpty()) {
        for (const QByteArray &path : nativePaths()) {
            if (!path.startsWith('/'))
                continue; // a relative path is refused as it is used
            // Plainly a name in the shown folder: said without making a path for each of a
            // large choice.
            const qsizetype slash = path.lastIndexOf('/');
            if (slash == m_shownDirectory.size() && path.startsWith(m_shownDirectory))
                continue;
            const QByteArray parent = normalizedDirectory(parentDirectory(path));
            if (parent != m_shownDirectory) {
                elsewhere = true;
                folder = parent;
                break;
            }
        }
    }
    if (elsewhere == m_namesAnotherFolder && !elsewhere)
        return;
    m_namesAnotherFolder = elsewhere;
    QFont shown = font();
    shown.setItalic(elsewhere);
    setFont(shown);
    const QString note = elsewhere
        ? QStringLiteral(
            "このパス欄は、いま開いているフォルダーの外（%1）のファイルを示しています。"
            "削除ボタンはそのファイルに働きます")
              .arg(displayName(view(folder)))
        : QString();
    setToolTip(note);
    setAccessibleDescription(note);
}

void PathBox::setNativePaths(const QByteArrayList &paths, DirectoryIdentity directory)
{
    m_nativePaths = paths;
    m_setDirectory = directory;
    m_setting = true;
    // A choice of many shows its first paths and how many more: the box is a few lines high,
    // and a text of 100,000 lines would hold up the window as it is laid out. The box names them
    // all still.
    constexpr qsizetype kShownPaths = 1000;
    QStringList lines;
    for (qsizetype i = 0; i < std::min(paths.size(), kShownPaths); ++i)
        lines << displayName(view(paths[i]));
    if (paths.size() > kShownPaths)
        lines << QStringLiteral("…ほか %1 個").arg(paths.size() - kShownPaths);
    setPlainText(lines.join(u'\n'));
    m_setText = toPlainText();
    m_setting = false;
    m_edited = false;
}

void PathBox::keyPressEvent(QKeyEvent *event)
{
    // A path holds no line break: Enter would split it in two. Long paths still wrap on their
    // own.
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
    if (holdsSetPath())
        return m_nativePaths.size() == 1 ? m_nativePaths.first() : m_nativePaths.join('\n');
    return toPlainText().toUtf8();
}

namespace {

QStringList linesOf(const QString &text)
{
    QStringList lines = text.split(u'\n');
    lines.removeIf([](const QString &line) { return line.trimmed().isEmpty(); });
    return lines;
}

} // namespace

QByteArrayList PathBox::nativePaths() const
{
    if (holdsSetPath())
        return m_nativePaths;
    QByteArrayList paths;
    for (const QString &line : linesOf(toPlainText()))
        paths << line.toUtf8();
    return paths;
}

TypedPath PathBox::typedPath() const
{
    return ruv::typedPath(toPlainText());
}

std::vector<TypedPath> PathBox::typedPaths() const
{
    std::vector<TypedPath> paths;
    for (const QString &line : linesOf(toPlainText()))
        paths.push_back(ruv::typedPath(line));
    return paths;
}

} // namespace ruv
