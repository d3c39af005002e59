// The About window: the program's name, version and purpose.
#pragma once

#include <QWidget>

namespace ruv {

class AboutWindow : public QWidget
{
    Q_OBJECT
public:
    // A window of its own that `mainWindow` owns; it never outlives it. Its close box destroys
    // it; its close button only hides it and brings the main window to the front.
    explicit AboutWindow(QWidget *mainWindow);

    // Families asked for the labels' fonts, in order: the Japanese font the layout was made
    // with, then metric-compatible and common Japanese families found on Linux.
    static QStringList japaneseFamilies();
};

} // namespace ruv
