#include "fileactions.h"

#include "filecopy.h"
#include "filedeletion.h"
#include "pictureloader.h"

#include "panes/filedescriptor.h"
#include "panes/filename.h"
#include "panes/nativepath.h"
#include "panes/pathbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>

#include <cerrno>
#include <memory>

namespace ruv {

namespace {

int64_t g_chunkBytes = 16 << 20;
int g_showAfterMs = 500;

QString megabytes(int64_t bytes)
{
    return QString::number(double(bytes) / (1 << 20), 'f', 1);
}

// The progress dialog of a long copy; it appears only once the copy has run for a while, and
// while it shows, it is the only window that takes input.
class CopyProgress
{
public:
    CopyProgress(QWidget *window, const QString &name)
        : m_window(window)
        , m_name(name)
    {
        m_clock.start();
    }

    bool update(int64_t done, int64_t total)
    {
        if (!m_dialog) {
            if (m_clock.elapsed() < g_showAfterMs)
                return true;
            m_dialog = std::make_unique<QProgressDialog>(m_window);
            m_dialog->setWindowTitle(QStringLiteral("コピー中"));
            m_dialog->setCancelButtonText(QStringLiteral("キャンセル"));
            m_dialog->setWindowModality(Qt::ApplicationModal);
            m_dialog->setRange(0, 1000);
            m_dialog->setMinimumDuration(0);
            m_dialog->setAutoClose(false);
            m_dialog->setAutoReset(false);
            m_dialog->show();
        }
        m_dialog->setLabelText(QStringLiteral("%1 をコピーしています\n%2 / %3 MB")
                                   .arg(m_name, megabytes(done), megabytes(total)));
        m_dialog->setValue(total > 0 ? int(std::min<int64_t>(1000, done * 1000 / total)) : 0);
        QCoreApplication::processEvents();
        return !m_dialog->wasCanceled();
    }

private:
    QWidget *m_window;
    QString m_name;
    QElapsedTimer m_clock;
    std::unique_ptr<QProgressDialog> m_dialog;
};

} // namespace

void setCopyProgressTuning(int64_t chunkBytes, int showAfterMs)
{
    g_chunkBytes = chunkBytes;
    g_showAfterMs = showAfterMs;
}

void copyAcross(
    Pane &source, Pane &target, QPlainTextEdit &scratch, const Pane::FailureReporter &report)
{
    // The copy goes into the directory the target pane shows as the button is pressed, and
    // nowhere else: not into the parent that the pane falls back to when the directory has
    // gone, nor into another directory put in its place while the copy runs.
    const QByteArray shown = target.directory();
    const FileDescriptor directory(openDirectory(shown));
    const int openError = directory.isOpen() ? 0 : errno;
    target.reread();
    if (target.refresh() == PaneState::Outcome::Failed || target.directory() != shown)
        return; // the refresh has said what became of the directory
    if (openError) {
        report({copyOperation(), shown, openError, {}});
        return;
    }

    const std::string_view currentName = source.currentName();
    if (currentName.empty()) {
        report({copyOperation(), source.directory(), 0,
            QStringLiteral("コピー元のファイルが選択されていません")});
        return;
    }
    const CopyTarget copyTarget {
        directory.get(), shown, QByteArray(currentName.data(), qsizetype(currentName.size()))};
    scratch.setPlainText(displayName(view(copyTarget.path())));

    CopyProgress progress(scratch.window(), displayName(view(copyTarget.name)));
    CopyOptions options;
    options.chunkBytes = g_chunkBytes;
    options.progress = [&](int64_t done, int64_t total) { return progress.update(done, total); };
    const std::optional<Failure> failure
        = copyFile(source.pathBox()->nativePath(), copyTarget, options);
    scratch.clear();
    if (failure) {
        if (failure->error != ECANCELED) // the user asked for it: nothing to tell
            report(*failure);
        return;
    }
    target.reread();
    target.refresh();
    source.reread();
    source.refresh();
}

void deleteNamedFiles(Pane &pane, const Pane::FailureReporter &report)
{
    const PathBox &box = *pane.pathBox();
    const DeletionResult result = deleteFiles(
        box.nativePath(), box.holdsSetPath() ? PathOrigin::Selected : PathOrigin::Typed);
    if (result.deleted > 0) {
        pane.reread();
        pane.refresh();
    }
    if (result.failure)
        report(*result.failure);
}

void previewPicture(const Pane &pane, QLabel &box, const Pane::FailureReporter &report)
{
    const std::string_view name = pane.currentName();
    if (name.empty()) {
        report({previewOperation(), pane.directory(), 0,
            QStringLiteral("ファイルが選択されていません")});
        return;
    }
    const qreal ratio = box.devicePixelRatioF();
    const QSize size = box.contentsRect().size() * ratio;
    std::optional<Failure> failure;
    const QImage image = loadPicture(joinDirectoryAndName(pane.directory(), name), size, failure);
    if (failure) {
        report(*failure);
        return;
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    box.setPixmap(pixmap);
}

} // namespace ruv
