#pragma once
// A temporary program folder with its own database, field definitions set by
// the test, the file dialog answered by the test, and the catalogue window,
// driven as the operator drives it: real clicks, real keys, real boxes.
#include "../foundation/database_fixture.h"
#include "catalogue/frm_zhulu.h"
#include "foundation/widgets/file_dialogs.h"
#include "support/real_boxes.h"
#include "support/typing.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QClipboard>
#include <QPushButton>
#include <QTreeWidget>
#include <memory>

namespace kavo::test {

struct FieldDef {
    int number;  // FieldN
    const char* name;
    const char* type = "字符";
    const char* ftj1 = "";
    const char* ftj2 = "";
    const char* ftj3 = "否";
    const char* defaultValue = "";
};

class CatalogueTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        setFileChooser([this](const FileDialogRequest&) { return chosenFile.isEmpty() ? QStringList() : QStringList{chosenFile}; });
        ASSERT_TRUE(AddBatchInfo(batch));
        real = std::make_unique<RealBoxes>();
        boxes = nullptr;  // the boxes are real ones
    }
    void TearDown() override
    {
        window.reset();
        real.reset();
        setFileChooser(nullptr);
        DatabaseTest::TearDown();
    }

    // Makes exactly these fields active (all others candidates).
    void setFields(std::initializer_list<FieldDef> fields)
    {
        ASSERT_TRUE(CheckConnection());
        Conn().Execute(QStringLiteral("UPDATE T_FMField SET FState='否'"));
        for (const auto& f : fields)
            Conn().Execute(QStringLiteral("UPDATE T_FMField SET FName=?,FTYPE=?,FTJ1=?,FTJ2=?,FTJ3=?,FDValue=?,FState='是' "
                                          "WHERE FMField=?"),
                           {QString::fromUtf8(f.name), QString::fromUtf8(f.type), QString::fromUtf8(f.ftj1),
                            QString::fromUtf8(f.ftj2), QString::fromUtf8(f.ftj3), QString::fromUtf8(f.defaultValue),
                            QStringLiteral("Field%1").arg(f.number)});
    }
    // The usual two: the entry name and the page count, neither checked.
    void setNameAndPages() { setFields({{1, "文件名称"}, {2, "页数", "数字"}}); }

    frmZhuLu& open()
    {
        window = std::make_unique<frmZhuLu>();
        window->mBatchID = batch;
        window->LoadForm();
        window->show();
        return *window;
    }

    // Types values into the editors (1-based, in order); a value with a line
    // break cannot be typed into a line and is pasted.
    void type(std::initializer_list<const char*> values)
    {
        int i = 1;
        for (const char* v : values) {
            QLineEdit* e = window->editor(i++);
            const QString text = QString::fromUtf8(v);
            if (text.contains(u'\n') || text.contains(u'\r')) {
                QApplication::clipboard()->setText(text);
                QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
            } else {
                retype(e, text);
            }
        }
    }
    void addRow(std::initializer_list<const char*> values)
    {
        type(values);
        click("btnAdd");
    }
    // A click on a button of the window, found by its name.
    void click(const char* name)
    {
        auto* b = window->findChild<QPushButton*>(QLatin1String(name));
        ASSERT_TRUE(b) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void select(int row) { clickRow(row); }
    // A click on a row of the list (0-based), as the operator selects it.
    void clickRow(int row)
    {
        QTreeWidgetItem* item = window->list()->topLevelItem(row);
        ASSERT_TRUE(item);
        window->list()->scrollToItem(item);
        QTest::mouseClick(window->list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          window->list()->visualItemRect(item).center());
    }
    // Column c of every row, joined by "|".
    QString column(int c) const
    {
        QStringList texts;
        for (int r = 0; r < window->rowCount(); ++r) texts += window->rowText(r, c);
        return texts.join(u'|');
    }
    QString pageTotal() const { return window->findChild<QLabel*>(QStringLiteral("txtPageCount"))->text(); }
    QString lastBox() const { return real->shown.isEmpty() ? QString() : real->shown.last().text; }
    // Stored rows of the batch: "XH:Field1,Field2,..." joined by "|".
    QString stored(int fields = 3)
    {
        QStringList rows;
        for (const Row& row : query(QStringLiteral("SELECT * FROM T_JNML_Auto WHERE BatchID=? ORDER BY XH"), {batch})) {
            QStringList values;
            for (int f = 1; f <= fields; ++f) values += row.text(QStringLiteral("Field%1").arg(f));
            rows += row.text(QStringLiteral("XH")) + u':' + values.join(u',');
        }
        return rows.join(u'|');
    }

    QString batch = QStringLiteral("A-001");
    QString chosenFile;
    std::unique_ptr<frmZhuLu> window;
    std::unique_ptr<RealBoxes> real;
};

}  // namespace kavo::test
