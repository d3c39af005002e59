// How the windows look wherever they are: lengths designed in twips, and the light-cyan
// background with what stands on it.
#pragma once

#include <QColor>
#include <QPalette>

namespace ruv {

// Logical pixels for a length in twips (1/1440 inch, 15 to a pixel at 96 dpi).
constexpr int pixels(int twips)
{
    return (twips + 7) / 15;
}

inline QColor background()
{
    return {192, 255, 255};
}

// `palette` with the light-cyan background, and black for what is drawn straight on it (labels,
// frames), so that it stays readable under any theme, dark ones too.
inline QPalette onBackground(QPalette palette)
{
    palette.setColor(QPalette::Window, background());
    palette.setColor(QPalette::WindowText, Qt::black);
    return palette;
}

} // namespace ruv
