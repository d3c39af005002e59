/*
 * Builds the window icon from PNG resources and puts off reading the menu bar's overflow arrow.
 * The style answers the two extension-button requests with a wrapper engine and passes the others
 * to its base class. That engine fetches the real icon at the first call that needs it, keeps it,
 * and forwards drawing and size questions to it.
 */
#include "applicationstyle.h"

#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

#include <optional>

namespace ruv {

namespace {

// An icon that asks a style for a standard icon only when it is first drawn or measured.
class StandardIconOnFirstUse : public QIconEngine
{
public:
    StandardIconOnFirstUse(const QStyle *style, QStyle::StandardPixmap which)
        : m_style(style)
        , m_which(which)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(
        const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("ruv-standard-icon-on-first-use"); }
    // The copy takes along an icon already fetched; one made earlier fetches its own.
    QIconEngine *clone() const override { return new StandardIconOnFirstUse(*this); }

private:
    const QIcon &icon()
    {
        // If the style has been destroyed, an empty icon is stored, and that counts as fetched
        // too.
        if (!m_icon)
            m_icon = m_style ? m_style->standardIcon(m_which) : QIcon();
        return *m_icon;
    }

    // Guarded, because an icon may outlive the style that handed it out.
    QPointer<const QStyle> m_style;
    QStyle::StandardPixmap m_which;
    std::optional<QIcon> m_icon; // none until first asked for
};

} // namespace

QIcon applicationIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        // A file named as PNG is otherwise first offered to every image plugin.
        QImageReader reader(QStringLiteral(":/icons/ruv-%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        // A size that cannot be read gives a null pixmap, which QIcon ignores.
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

QIcon ApplicationStyle::standardIcon(
    StandardPixmap which, const QStyleOption *option, const QWidget *widget) const
{
    // The engine gets the base style: asking this one would return another deferred icon, without
    // end.
    if (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton)
        return QIcon(new StandardIconOnFirstUse(baseStyle(), which));
    return QProxyStyle::standardIcon(which, option, widget);
}

} // namespace ruv
