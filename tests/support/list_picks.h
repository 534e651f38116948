#pragma once
// The ways an operator picks an item of a drop-down list (a combo box in
// which nothing is typed): the mouse opens the list and clicks the item, the
// mouse opens it and the arrow keys and Enter pick, Alt+Down opens it and the
// mouse picks, or a digit typed into the closed box finds the item.
#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

#include <functional>
#include <vector>

namespace kavo::test {

struct ListPick {
    const char* name;
    std::function<void(QComboBox& box, int row)> pick;
};

namespace detail {

// The pointer goes down the open list to the item and clicks it.
inline void clickItem(QComboBox& box, int row)
{
    QAbstractItemView* list = box.view();
    const QPoint item = list->visualRect(list->model()->index(row, 0)).center();
    QTest::mouseMove(list->viewport(), item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item);
}

// Down from the current item to the row, then Enter.
inline void keyToItem(QComboBox& box, int row)
{
    for (int i = box.currentIndex(); i < row; ++i) QTest::keyClick(box.view(), Qt::Key_Down);
    QTest::keyClick(box.view(), Qt::Key_Return);
}

}  // namespace detail

// The digit pick types the row's text, so it suits lists of numbers 1..9.
inline std::vector<ListPick> listPicks()
{
    return {
        {"click, click", [](QComboBox& b, int row) { QTest::mouseClick(&b, Qt::LeftButton); detail::clickItem(b, row); }},
        {"click, Down, Enter", [](QComboBox& b, int row) { QTest::mouseClick(&b, Qt::LeftButton); detail::keyToItem(b, row); }},
        {"Alt+Down, click",
         [](QComboBox& b, int row) { QTest::keyClick(&b, Qt::Key_Down, Qt::AltModifier); detail::clickItem(b, row); }},
        {"digit", [](QComboBox& b, int row) { QTest::keyClicks(&b, b.itemText(row)); }},
    };
}

}  // namespace kavo::test
