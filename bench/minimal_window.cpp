// The floor for a Qt Widgets program's start-up and memory: an application and one shown
// window, nothing else. With --text the window shows one line of Japanese: the floor for a
// window with words in it, which first has to find and load its fonts.
#include <QApplication>
#include <QLabel>

#include <cstring>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel window;
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0)
        window.setText(QStringLiteral("左のファイル一覧"));
    window.setWindowTitle(QStringLiteral("minimal"));
    window.resize(728, 514);
    window.show();
    return app.exec();
}
