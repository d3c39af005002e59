// The floor for a Qt Widgets program's start-up and memory: an application and one shown
// window, nothing else. With --text the window shows one line of Japanese: the floor for a
// window with words in it, which first has to find and load its fonts. Once its first paint has
// reached the screen it prints "painted at NS" (the wall clock) on standard error, as ruv's
// "ruv.startup" log does for its first painted list.
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <time.h>
#include <utility>

namespace {

class Window : public QLabel
{
protected:
    void paintEvent(QPaintEvent *event) override
    {
        QLabel::paintEvent(event);
        if (std::exchange(m_painted, true))
            return;
        QTimer::singleShot(0, [] {
            timespec now {};
            ::clock_gettime(CLOCK_REALTIME, &now);
            std::fprintf(stderr, "painted at %lld ns\n",
                static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec);
        });
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Window window;
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0)
        window.setText(QStringLiteral("左のファイル一覧"));
    window.setWindowTitle(QStringLiteral("minimal"));
    window.resize(728, 514);
    window.show();
    return app.exec();
}
