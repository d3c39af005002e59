// Where the main window's controls stand at any size. At its designed size each control has the
// place it was drawn in; a larger window gives its room to the directory lists, the file lists and
// the preview, and the buttons and boxes keep their places beside them. A screen too small for
// the designed size takes room from the same lists and the preview, down to a few rows each.
#pragma once

#include <QRect>
#include <QSize>

#include <array>
#include <string_view>

namespace ruv {

struct ControlPlace
{
    const char *name;
    int left, top, width, height; // twips, at the designed size
    const char *accessibleName; // what a screen reader calls it
};

class WindowLayout
{
public:
    // `buttonWidth`: the width, in pixels, that the widest button caption needs in the font of
    // the day; the buttons are never narrower than drawn, and the middle widens for wider ones.
    explicit WindowLayout(int buttonWidth = 0);

    // Every control's place at the designed size, in the order the Tab key visits them.
    static const std::array<ControlPlace, 19> &controls();

    // The client area at the designed size, and the smallest one a small screen may shrink it to
    // (as wide, lower).
    QSize designedSize() const;
    QSize smallestSize() const;

    // The place of control `name` in a client area of `client` pixels (at least smallestSize()).
    QRect place(std::string_view name, QSize client) const;

private:
    int m_buttonWidth; // pixels
    int m_widerMiddle; // pixels the middle column takes beyond its drawn width
};

} // namespace ruv
