// The path box: editable text that remembers the native path it was set from, so a name that is
// not valid UTF-8 keeps its real bytes until the user edits the text.
#pragma once

#include <QPlainTextEdit>

namespace ruv {

class PathBox : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit PathBox(QWidget *parent = nullptr);

    void setNativePath(const QByteArray &path);
    // The bytes the text names: the path it was set from while the text is unchanged, else the
    // text as UTF-8.
    QByteArray nativePath() const;

private:
    QByteArray m_nativePath;
    QString m_shownText;
};

} // namespace ruv
