/*
 * Builds a window of fixed size, all in its constructor, from lengths in twips that pixels() turns
 * into logical pixels. Each label goes through addLabel, which sets its place, object name and
 * what a screen reader hears. Once it is built, the close button's handler gives the front back to
 * the main window.
 */
#include "aboutwindow.h"

#include "appearance.h"
#include "version.h"

#include <QLabel>
#include <QPushButton>

namespace ruv {

namespace {

constexpr int kClientWidth = 6780;
constexpr int kClientHeight = 5925;
constexpr int kWindowLeft = 1140;
constexpr int kWindowTop = 1515;

// Each of the four lengths is rounded by itself: 2040, 720, 2535, 495 become 136, 48, 169, 33
// pixels.
QRect twipsRect(int left, int top, int width, int height)
{
    return {pixels(left), pixels(top), pixels(width), pixels(height)};
}

// A screen reader reads the label's text as its name, and what it is (`role`) with it.
QLabel *addLabel(
    QWidget *window, const char *name, const QString &text, const QRect &place, const QString &role)
{
    auto *label = new QLabel(text, window);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(place);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setAccessibleName(text.trimmed()); // without the indent of a full-width space
    label->setAccessibleDescription(role);
    return label;
}

} // namespace

QStringList AboutWindow::japaneseFamilies()
{
    return {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"),
        QStringLiteral("Noto Sans CJK JP")};
}

AboutWindow::AboutWindow(QWidget *mainWindow)
    : QWidget(mainWindow, Qt::Window)
{
    setObjectName(QStringLiteral("ABOUTC"));
    setWindowTitle(QStringLiteral("ruvについて"));
    // hide() is not a close, so this takes effect on a real close only; a plain pointer kept
    // elsewhere dangles after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(pixels(kClientWidth), pixels(kClientHeight));
    move(pixels(kWindowLeft), pixels(kWindowTop));
    setAutoFillBackground(true);
    // The labels inherit this palette from the window, so their text keeps its contrast with the
    // cyan.
    setPalette(onBackground(palette()));

    QFont title;
    title.setFamilies(japaneseFamilies());
    title.setPointSizeF(21.75);
    title.setWeight(QFont::Normal);
    // The copy keeps the families and the weight; only the size differs.
    QFont version = title;
    version.setPointSizeF(12);

    addLabel(this, "Label1", QStringLiteral("ruv"), twipsRect(2040, 720, 2535, 495),
        QStringLiteral("プログラム名"))
        ->setFont(title);
    addLabel(this, "Label2", QStringLiteral("Ver" RUV_VERSION), twipsRect(4800, 840, 1095, 375),
        QStringLiteral("バージョン"))
        ->setFont(version);
    addLabel(this, "Label3",
        QStringLiteral("\u3000左右にあるリストボックス間でファイルのコピーを行う為のソフトです。"),
        twipsRect(960, 1680, 5055, 495), QStringLiteral("説明"));
    addLabel(this, "Label4", QString(), twipsRect(960, 3840, 5295, 615), QStringLiteral("備考"));

    auto *close = new QPushButton(QStringLiteral("閉じる"), this);
    close->setObjectName(QStringLiteral("Command1"));
    close->setGeometry(twipsRect(2640, 4680, 2055, 495));
    close->setDefault(true);
    close->setFocus();
    // `mainWindow` is used unchecked here, so it must not be null. It is shown first, as raising
    // or activating a hidden window would not bring it back.
    connect(close, &QPushButton::clicked, this, [this, mainWindow] {
        hide();
        mainWindow->show();
        mainWindow->raise();
        mainWindow->activateWindow();
    });
}

} // namespace ruv
