/*
 * Computes the pixel rectangle of a control from a table of drawn rectangles in twips and the
 * current client size. The constructor settles the button width and how much it widens the middle
 * column, and both size methods and place() build on those two numbers. place() first works out
 * the added width and height, then lets the control's Across and Down values choose how its
 * rectangle moves or stretches. Nothing is remembered between calls, so controls can be placed in
 * any order.
 */
#include "windowlayout.h"

#include "appearance.h"

#include <algorithm>

namespace ruv {

namespace {

using Across = ControlPlace::Across;
using Down = ControlPlace::Down;

constexpr std::array<ControlPlace, 19> kControlPlaces = {{
    {"Drive1", 120, 120, 2895, 300, "左のドライブ", Across::LeftPane, Down::Fixed},
    {"Dir1", 120, 480, 2895, 1920, "左のディレクトリ一覧", Across::LeftPane, Down::Folders},
    {"File1", 120, 2520, 2895, 3300, "左のファイル一覧", Across::LeftPane, Down::Files},
    {"Combo1", 120, 5880, 2895, 300, "左のパターン", Across::LeftPane, Down::Below},
    {"Text1", 120, 6240, 2895, 1215, "左のパス", Across::LeftPane, Down::Below},
    {"Command1", 3120, 1560, 1935, 375, "左から右へコピー", Across::MiddleLeft, Down::Fixed},
    {"Command2", 3120, 1920, 1935, 375, "左のファイル削除", Across::MiddleLeft, Down::Fixed},
    {"Command3", 3120, 7080, 1935, 375, "終了", Across::MiddleLeft, Down::Below},
    {"Command4", 3120, 2280, 1935, 375, "左のファイル確認", Across::MiddleLeft, Down::Fixed},
    {"Drive2", 7800, 120, 2895, 300, "右のドライブ", Across::RightPane, Down::Fixed},
    {"Dir2", 7800, 480, 2895, 1920, "右のディレクトリ一覧", Across::RightPane, Down::Folders},
    {"File2", 7800, 2520, 2895, 3300, "右のファイル一覧", Across::RightPane, Down::Files},
    {"Combo2", 7800, 5880, 2895, 300, "右のパターン", Across::RightPane, Down::Below},
    {"Text2", 7800, 6240, 2895, 1215, "右のパス", Across::RightPane, Down::Below},
    {"Command5", 5760, 1560, 1935, 375, "右から左へコピー", Across::MiddleRight, Down::Fixed},
    {"Command6", 5760, 1920, 1935, 375, "右のファイル削除", Across::MiddleRight, Down::Fixed},
    {"Command7", 5760, 2280, 1935, 375, "右のファイル確認", Across::MiddleRight, Down::Fixed},
    {"Text3", 7800, 7440, 1215, 270, "コピー先", Across::RightFixed, Down::Below},
    {"Image1", 3120, 3120, 4575, 3495, "プレビュー", Across::Middle, Down::Preview},
}};

// The line that tells what the last action did, above the buttons in the middle.
constexpr ControlPlace kDoneLine {
    "doneLine", 3120, 120, 4575, 1380, "直前の操作", Across::Middle, Down::Fixed};

constexpr int kClientWidth = 10920, kClientHeight = 7710; // twips
// These repeat figures from the table and must change with it: place() takes the left edge of
// everything outside the left pane from here, not from the table's left column.
constexpr int kMiddleLeft = 3120, kMiddleWidth = 4575, kRightLeft = 7800;
constexpr int kButtonWidth = 1935;

// The lists and the preview never shrink below this many pixels on a small screen: a few rows
// of each list, and a picture still to be made out.
constexpr int kLeastFolders = 56, kLeastFiles = 92, kLeastPreview = 80;

} // namespace

WindowLayout::WindowLayout(int buttonWidth)
    : m_buttonWidth(std::max(buttonWidth, pixels(kButtonWidth)))
{
    // The two button columns keep the gap they were drawn with.
    const int gap = pixels(kMiddleWidth) - 2 * pixels(kButtonWidth);
    // Comes to twice what one button gained: buttons 20 pixels wider than drawn widen the middle
    // by 40. The default width of 0 gives 0 here.
    m_widerMiddle = std::max(0, 2 * m_buttonWidth + gap - pixels(kMiddleWidth));
}

const std::array<ControlPlace, 19> &WindowLayout::controls()
{
    return kControlPlaces;
}

const ControlPlace &WindowLayout::doneLine()
{
    return kDoneLine;
}

QSize WindowLayout::designedSize() const
{
    return {pixels(kClientWidth) + m_widerMiddle, pixels(kClientHeight)};
}

QSize WindowLayout::smallestSize() const
{
    // Each term is the height the window can lose before that control reaches its least. The
    // directory list bears a third of a loss, hence times 3, the file list two thirds, hence times
    // 3/2, and the preview all of it. If 15 twips made a pixel, the terms would be 216, 192 and
    // 153, and the preview would set the limit.
    const int spare = std::min({(pixels(1920) - kLeastFolders) * 3,
        (pixels(3300) - kLeastFiles) * 3 / 2, pixels(3495) - kLeastPreview});
    return {designedSize().width(), designedSize().height() - spare};
}

QRect WindowLayout::place(const ControlPlace &drawn, QSize client) const
{
    QRect at(pixels(drawn.left), pixels(drawn.top), pixels(drawn.width), pixels(drawn.height));
    // A client narrower than designed counts as no added width, so nothing is squeezed sideways.
    const int wider = std::max(0, client.width() - designedSize().width());
    // Negative on a client lower than designed, which shrinks the lists and the preview; the clamp
    // keeps them from going below their least heights.
    const int taller = std::max(client.height(), smallestSize().height()) - designedSize().height();
    // Each pane takes three eighths of the added width, the preview the rest.
    const int paneGrows = wider * 3 / 8;
    // The middle takes the rounding remainder: of 100 added pixels each pane gets 37 and the
    // middle 26. The widening for buttons is added apart, since designedSize() already contains it
    // and `wider` therefore leaves it out.
    const int middleGrows = wider - 2 * paneGrows + m_widerMiddle;
    const int middleLeft = pixels(kMiddleLeft) + paneGrows;
    const int middleRight = pixels(kMiddleLeft + kMiddleWidth) + paneGrows + middleGrows;
    const int rightLeft = pixels(kRightLeft) + paneGrows + middleGrows;
    switch (drawn.across) {
    case Across::LeftPane:
        at.setWidth(at.width() + paneGrows);
        break;
    case Across::RightPane:
        at.moveLeft(rightLeft);
        at.setWidth(at.width() + paneGrows);
        break;
    case Across::MiddleLeft:
        at.moveLeft(middleLeft);
        at.setWidth(m_buttonWidth);
        break;
    case Across::MiddleRight:
        at.setWidth(m_buttonWidth);
        at.moveLeft(middleRight - m_buttonWidth);
        break;
    case Across::Middle:
        at.moveLeft(middleLeft);
        at.setWidth(middleRight - middleLeft);
        break;
    case Across::RightFixed:
        at.moveLeft(rightLeft);
        break;
    }
    // The directory list takes a third of the added height, the file list the rest.
    const int foldersGrow = taller / 3, filesGrow = taller - foldersGrow;
    switch (drawn.down) {
    case Down::Fixed:
        break;
    case Down::Folders:
        at.setHeight(at.height() + foldersGrow);
        break;
    case Down::Files:
        // Moving down by the directory list's growth keeps the gap between the lists, and the two
        // shares add up to `taller`, so the bottom edge keeps pace with the controls below.
        at.moveTop(at.top() + foldersGrow);
        at.setHeight(at.height() + filesGrow);
        break;
    case Down::Preview:
        at.setHeight(at.height() + taller);
        break;
    case Down::Below:
        at.moveTop(at.top() + taller);
        break;
    }
    return at;
}

} // namespace ruv
