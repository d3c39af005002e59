#include "appearance.h"

#include <algorithm>
#include <cmath>

namespace ruv {

namespace {

double luminance(const QColor &colour)
{
    auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF())
        + 0.0722 * linear(colour.blueF());
}

bool isDark(const QPalette &palette)
{
    return luminance(palette.color(QPalette::Active, QPalette::Window)) < 0.18;
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double first = luminance(a), second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor mixed(const QColor &a, const QColor &b, double shareOfA)
{
    auto mix = [shareOfA](int x, int y) { return int(x * shareOfA + y * (1 - shareOfA) + 0.5); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

QColor readableOn(const QColor &wanted, const QColor &background, double ratio)
{
    const QColor towards = luminance(background) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    // The least step towards it that reads: found by halving, a dozen steps to a channel's unit.
    double low = 0, high = 1;
    auto at = [&](double share) { return mixed(towards, wanted, share); };
    if (contrastRatio(wanted, background) >= ratio)
        return wanted;
    for (int step = 0; step < 12; ++step) {
        const double middle = (low + high) / 2;
        (contrastRatio(at(middle), background) >= ratio ? high : low) = middle;
    }
    return at(high);
}

QPalette onBackground(QPalette palette)
{
    const bool dark = isDark(palette);
    const QColor window = dark ? QColor(0, 72, 72) : QColor(192, 255, 255);
    const QColor text = dark ? QColor(Qt::white) : QColor(Qt::black);
    for (const QPalette::ColorGroup group :
        {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
    }
    // A disabled text on it starts half way to the window's colour.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, mixed(text, window, 0.5));
    // A theme's disabled texts are often too faint to read (light grey on a light button): each
    // is darkened or lightened only as far as it must be, on every shade it stands on (a style
    // draws a button's face as a gradient around its colour).
    auto readable = [&palette](QPalette::ColorRole role, const QColor &background) {
        const QColor disabled = palette.color(QPalette::Disabled, role);
        QColor read = readableOn(disabled, background);
        for (const QColor &shade : {background.lighter(150), background.darker(115)}) {
            if (contrastRatio(read, shade) < 4.5)
                read = readableOn(read, shade);
        }
        palette.setColor(QPalette::Disabled, role, read);
    };
    readable(QPalette::WindowText, window);
    readable(QPalette::ButtonText, palette.color(QPalette::Disabled, QPalette::Button));
    readable(QPalette::Text, palette.color(QPalette::Disabled, QPalette::Base));
    return palette;
}

} // namespace ruv
