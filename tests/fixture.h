// What the tests share: a temporary tree removed whatever a test leaves in it, and a main window
// on fake volumes that records the failures it would show.
#pragma once

#include "testfiles.h"

#include "base/failure.h"
#include "panes/volumes.h"

#include <QFile>
#include <QList>
#ifdef QT_GUI_LIB
#include <QPalette>
#endif
#include <QTemporaryDir>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

namespace ruv {
class MainWindow;

// What a test prints for a failure it did not expect: QCOMPARE(copyFile(…), std::nullopt) would
// otherwise say nothing of why.
inline char *toString(const std::optional<Failure> &failure)
{
    return qstrdup(failure ? failure->message().toUtf8().constData() : "(no failure)");
}
} // namespace ruv

namespace fixture {

// A temporary directory for one test function. Call make() from init() and remove() from
// cleanup(): removal copes with what a test made unwritable.
class Tree
{
public:
    // Also gives the test a data home of its own, beside the tree on the same volume: what it
    // deletes goes to the trash there, not to the user's.
    void make()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
        m_root = QFile::encodeName(m_dir->path());
        m_dataHome = std::make_unique<QTemporaryDir>();
        QVERIFY2(m_dataHome->isValid(), qPrintable(m_dataHome->errorString()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome->path()));
    }
    void remove()
    {
        if (!m_root.isEmpty())
            testfiles::removeTree(m_root);
        if (m_dataHome)
            testfiles::removeTree(QFile::encodeName(m_dataHome->path()));
        m_dir.reset();
        m_dataHome.reset();
        m_root.clear();
    }
    // Where the data home's trash keeps the files.
    QByteArray trashFiles() const { return QFile::encodeName(m_dataHome->path()) + "/Trash/files"; }
    const QByteArray &root() const { return m_root; }
    QByteArray path(const QByteArray &relative) const { return m_root + '/' + relative; }
    // Makes the directory `relative` and returns its path.
    QByteArray directory(const QByteArray &relative) const
    {
        testfiles::makeDirectory(path(relative));
        return path(relative);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir, m_dataHome;
    QByteArray m_root;
};

#ifdef QT_GUI_LIB
// A dark theme's palette (white text on dark grey), as qt6ct's darker scheme sets it, from the
// palette `from`.
inline QPalette darkTheme(QPalette from)
{
    from.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    from.setColor(QPalette::WindowText, Qt::white);
    from.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    from.setColor(QPalette::Text, Qt::white);
    from.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    return from;
}
#endif

// A volume as the drive lists show one, mounted at `mountPoint`.
inline ruv::Volume volumeAt(const QByteArray &mountPoint)
{
    return {mountPoint, "ext4", {}, {}};
}

// A main window that starts both panes in `start`, on `volumes`, and appends to `failures` what it
// would show in a message box. Built by a template so that tests of the core need no widgets.
template<typename Window = ruv::MainWindow>
std::unique_ptr<Window> openWindow(const QByteArray &start, QList<ruv::Failure> &failures,
    std::vector<ruv::Volume> volumes = {volumeAt("/")})
{
    auto window = std::make_unique<Window>(std::move(volumes), start);
    window->setFailureReporter([&failures](const ruv::Failure &failure) { failures << failure; });
    return window;
}

// Whether both panes of `window` show what was asked of them: no job runs whose end would change
// them, and each pane has listed its directory (on a worker: the window shows the listing when
// it lands). Wait for it with QTRY_VERIFY.
template<typename Window> bool panesListed(const Window &window)
{
    return window.jobs().isIdle() && !window.leftPane()->state().isReading()
        && !window.rightPane()->state().isReading();
}

// While it lives, permission bits bind this thread, and the threads it starts, as they bind a
// user: root's overrides of them (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER) leave its
// effective set, and come back as it goes. A user's run has none to drop.
class WithoutFileOverrides
{
public:
    WithoutFileOverrides()
    {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct dropped[2] = {m_saved[0], m_saved[1]};
        dropped[0].effective
            &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        m_dropped = ::syscall(SYS_capset, &m_header, dropped) == 0;
    }
    ~WithoutFileOverrides()
    {
        if (m_dropped)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutFileOverrides(const WithoutFileOverrides &) = delete;
    WithoutFileOverrides &operator=(const WithoutFileOverrides &) = delete;

private:
    __user_cap_header_struct m_header {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] {};
    bool m_dropped = false;
};

#ifdef QT_GUI_LIB
// The same, shown and exposed on the screen.
template<typename Window = ruv::MainWindow>
std::unique_ptr<Window> openShownWindow(const QByteArray &start, QList<ruv::Failure> &failures,
    std::vector<ruv::Volume> volumes = {volumeAt("/")})
{
    auto window = openWindow<Window>(start, failures, std::move(volumes));
    window->show();
    [&] {
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(panesListed(*window));
    }();
    return window;
}
#endif

} // namespace fixture
