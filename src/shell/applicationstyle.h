// How the program looks before its window appears: its icon, and the style of the user's platform
// and theme with one change. Both keep Qt from loading every image plugin on the way.
#pragma once

#include <QIcon>
#include <QProxyStyle>

namespace ruv {

// The window's own icon, drawn from the installed one at the sizes window lists show, read as
// PNG without asking the image plugins. An SVG or a look-up in the icon theme would load the SVG
// module before the window can appear.
QIcon applicationIcon();

// QMenuBar asks for its overflow arrow as it is made. Qt reads such an icon file by asking every
// image plugin whether it knows the file, which loads them all, SVG among them: some 15 ms before
// the window can appear, for an arrow that shows only when the menu does not fit. This style
// hands out that arrow as an icon read when it is first drawn.
class ApplicationStyle : public QProxyStyle
{
public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption *option = nullptr,
        const QWidget *widget = nullptr) const override;
};

} // namespace ruv
