// The path box: editable text that remembers the native paths it was set from, so selected
// files keep their real bytes (whatever the text shows for them) until the user edits the text.
// Several files show one path a line.
#pragma once

#include "base/filedescriptor.h"
#include "base/typedpath.h"

#include <QByteArrayList>
#include <QPlainTextEdit>

#include <vector>

namespace ruv {

class PathBox : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit PathBox(QWidget *parent = nullptr);

    // `directory` is the identity of the directory that holds the file, as it was listed.
    void setNativePath(const QByteArray &path, DirectoryIdentity directory = {})
    {
        setNativePaths({path}, directory);
    }
    // Several files of one directory.
    void setNativePaths(const QByteArrayList &paths, DirectoryIdentity directory = {});
    // The bytes the box names: the path it was set from until the user edits the text, then
    // the text as UTF-8.
    QByteArray nativePath() const;
    // The same, a path a line: the paths it was set from, or each line of text that holds more
    // than blanks.
    QByteArrayList nativePaths() const;
    // Whether the box still holds the path it was set from: untouched by the user, or edited back
    // to the same text. Its marks then still stand for the bytes of the file that was picked.
    bool holdsSetPath() const;
    // Which directory the set path's file was listed in, while the box holds that path.
    DirectoryIdentity setDirectory() const
    {
        return holdsSetPath() ? m_setDirectory : DirectoryIdentity();
    }
    // The folder the pane shows. A box that names a file elsewhere (a pane whose new listing is
    // empty keeps the box it had) is shown so: in italics, and said in its tooltip and to a
    // screen reader, since the delete button acts on that file.
    void setShownDirectory(const QByteArray &directory);
    bool namesAnotherFolder() const { return m_namesAnotherFolder; }
    // The text as the user typed it, read both ways that its marks allow.
    TypedPath typedPath() const;
    // The same, a path a line.
    std::vector<TypedPath> typedPaths() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QByteArrayList m_nativePaths;
    DirectoryIdentity m_setDirectory;
    QString m_setText; // as the document holds it, which can differ from what it was given
    void markAnotherFolder();

    bool m_edited = true;
    bool m_setting = false;
    QByteArray m_shownDirectory;
    bool m_namesAnotherFolder = false;
};

} // namespace ruv
