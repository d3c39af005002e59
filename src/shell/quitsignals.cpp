#include "quitsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace ruv {

namespace {

// The handler's end and the event loop's end of a socket pair: a handler may only write.
int g_signalled[2] = {-1, -1};

void onSignal(int)
{
    // The interrupted code may be about to read errno.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalled[0], &byte, 1);
    errno = saved;
}

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

} // namespace

QuitSignals::QuitSignals(std::function<void()> quit, QObject *parent)
    : QObject(parent)
    , m_quit(std::move(quit))
{
    // Without a pair no handler is installed, and the signals keep the effect they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalled) != 0)
        return;
    m_notifier = new QSocketNotifier(g_signalled[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // Read until empty, as the notifier would fire again for bytes left over. Signals that
        // arrive together thus give one call; the non-blocking socket ends the loop.
        while (::read(g_signalled[1], bytes, sizeof bytes) > 0) { }
        m_quit();
    });
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    // The handlers go first, so that none writes to a descriptor closed below.
    for (const int signal : kSignals)
        std::signal(signal, SIG_DFL);
    for (int &fd : g_signalled) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace ruv
