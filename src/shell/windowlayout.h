// Where the main window's controls stand at any size. At its designed size each control has the
// place it was drawn in; a larger window gives its room to the directory lists, the file lists and
// the preview, and the buttons and boxes keep their places beside them. A screen too small for
// the designed size takes room from the same lists and the preview, down to a few rows each.
#pragma once

#include <QRect>
#include <QSize>

#include <array>

namespace ruv {

struct ControlPlace
{
    // How a control takes the room a window has beyond its designed size, across and down.
    enum class Across
    {
        LeftPane, // as wide as the left pane
        RightPane,
        MiddleLeft, // a button at the middle's left edge
        MiddleRight,
        Middle, // across the middle
        RightFixed, // at the right pane's left edge, as wide as drawn
    };
    enum class Down
    {
        Fixed,
        Folders, // the directory list: a third of the height
        Files, // the file list, below it: the rest
        Preview, // all of the height
        Below, // under them all
    };

    const char *name; // the control's object name
    int left, top, width, height; // twips, at the designed size
    const char *accessibleName; // what a screen reader calls it
    Across across;
    Down down;
};

class WindowLayout
{
public:
    // `buttonWidth`: the width, in pixels, that the widest button caption needs in the font of
    // the day; the buttons are never narrower than drawn, and the middle widens for wider ones.
    explicit WindowLayout(int buttonWidth = 0);

    // Every control's place at the designed size, in the order the Tab key visits them.
    static const std::array<ControlPlace, 19> &controls();
    // The line that tells what the last action did, above the buttons in the middle.
    static const ControlPlace &doneLine();

    // The client area at the designed size, and the smallest one a small screen may shrink it to
    // (as wide, lower).
    QSize designedSize() const;
    QSize smallestSize() const;

    // Where the control drawn at `drawn` stands in a client area of `client` pixels (at least
    // smallestSize()).
    QRect place(const ControlPlace &drawn, QSize client) const;

private:
    int m_buttonWidth; // pixels
    int m_widerMiddle; // pixels the middle column takes beyond its drawn width
};

} // namespace ruv
