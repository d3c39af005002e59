// The path box: editable text that remembers the native path it was set from, so a selected
// file keeps its real bytes (whatever the text shows for them) until the user edits the text.
#pragma once

#include "base/filedescriptor.h"
#include "base/typedpath.h"

#include <QPlainTextEdit>

namespace ruv {

class PathBox : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit PathBox(QWidget *parent = nullptr);

    // `directory` is the identity of the directory that holds the file, as it was listed.
    void setNativePath(const QByteArray &path, DirectoryIdentity directory = {});
    // The bytes the box names: the path it was set from until the user edits the text, then
    // the text as UTF-8.
    QByteArray nativePath() const;
    // Whether the box still holds the path it was set from: untouched by the user, or edited back
    // to the same text. Its marks then still stand for the bytes of the file that was picked.
    bool holdsSetPath() const;
    // Which directory the set path's file was listed in, while the box holds that path.
    DirectoryIdentity setDirectory() const
    {
        return holdsSetPath() ? m_setDirectory : DirectoryIdentity();
    }
    // The text as the user typed it, read both ways that its marks allow.
    TypedPath typedPath() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QByteArray m_nativePath;
    DirectoryIdentity m_setDirectory;
    QString m_setText; // as the document holds it, which can differ from what it was given
    bool m_edited = true;
    bool m_setting = false;
};

} // namespace ruv
