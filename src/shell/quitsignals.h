// Ends the program on SIGTERM, SIGINT and SIGHUP (a kill, Ctrl+C in its terminal, a logout) as
// 終了 does: the window closes at once, from the event loop. Left to their default, the signals
// ended the main thread while workers stuck in a volume that does not answer kept the process,
// and with it a window that no longer answered, on the screen.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace ruv {

class QuitSignals : public QObject
{
public:
    // `quit` runs on the event loop when one of the signals comes. One at a time in a process.
    explicit QuitSignals(std::function<void()> quit, QObject *parent = nullptr);
    ~QuitSignals() override;

private:
    std::function<void()> m_quit;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace ruv
