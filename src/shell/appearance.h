// How the windows look wherever they are: lengths designed in twips, and the cyan background with
// what stands on it, light or dark as the user's theme is.
#pragma once

#include <QColor>
#include <QPalette>

namespace ruv {

// Logical pixels for a length in twips (1/1440 inch, 15 to a pixel at 96 dpi).
constexpr int pixels(int twips)
{
    return (twips + 7) / 15;
}

// The contrast of two colours as WCAG measures it: 1 (the same) to 21 (black on white).
double contrastRatio(const QColor &a, const QColor &b);

// `a` mixed into `b`: `shareOfA` of it (0 gives `b`, 1 gives `a`).
QColor mixed(const QColor &a, const QColor &b, double shareOfA);

// `wanted`, moved towards black or white (whichever `background` is further from) only as far
// as needed for a contrast of `ratio` on `background`.
QColor readableOn(const QColor &wanted, const QColor &background, double ratio = 4.5);

// The theme's palette with the window's cyan: light cyan under black in a light theme, a dark
// shade of it under white in a dark one. Every text, enabled or disabled, has a contrast of at
// least 4.5:1 (WCAG AA) on what it stands on.
QPalette onBackground(QPalette palette);

} // namespace ruv
