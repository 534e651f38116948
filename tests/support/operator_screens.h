#pragma once
// Windows looked at on the screens operators have. The offscreen platform
// takes its screen size only when the program starts, so a test that looks
// at windows runs itself again in a child process for each size:
//
//     TEST_F(WindowFit, CatalogueWindow)
//     {
//         if (!onOperatorScreen()) return;  // the children have run the rest
//         frmZhuLu w;
//         expectInsideScreen(w);
//     }
#include <QList>
#include <QSize>

class QAbstractItemView;
class QWidget;

namespace kavo::test {

// 1024x768, 1366x768 and 1920x1080.
QList<QSize> operatorScreens();

// In a child: true, and the screen has one of the operator sizes. In the
// test's own process: runs the current test in one child per operator screen,
// fails the test for each child that fails (with its output), returns false.
bool onOperatorScreen();

// Shows the window as its caller would (sized by itself), lets it lay out, and
// checks that its frame lies inside the screen's available area and that every
// named control (buttons, boxes, toolbar buttons) lies inside the window,
// visible or reachable by scrolling, with none in a toolbar's overflow menu.
// With KAVO_SHOTS set to a folder, a picture of the window is saved there
// (<objectName>-<screen>.png), to look at by eye.
void expectInsideScreen(QWidget& window);

// The columns of a list (a table or a tree with a header) read whole: each
// is as wide as its header and the texts of the rows shown need, and lies
// inside the list's visible width (none cut at its right edge, none out of
// sight). `columns` are the logical columns to look at; empty: all shown.
void expectColumnsWhole(QAbstractItemView& list, const QList<int>& columns = {});

}  // namespace kavo::test
