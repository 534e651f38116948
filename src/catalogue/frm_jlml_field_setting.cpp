#include "catalogue/frm_jlml_field_setting.h"

#include "catalogue/dialog_parts.h"
#include "foundation/core/failure_report.h"
#include "foundation/core/notifier.h"
#include "foundation/database/database.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kavo {

namespace {
const QString kRemind = QStringLiteral("提醒");
const QString kText = QStringLiteral("字符");
const QString kNumber = QStringLiteral("数字");
const QString kDate = QStringLiteral("日期");
const QString kYes = QStringLiteral("是");

template <class W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}
}  // namespace

frmJLMLFieldSetting::frmJLMLFieldSetting(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmJLMLFieldSetting"));
    setWindowTitle(QStringLiteral("档案著录字段设置"));

    lstField = named(new QTreeWidget(this), "lstField");
    lstField->setRootIsDecorated(false);
    lstField->setSelectionMode(QAbstractItemView::SingleSelection);
    lstField->setHeaderLabels({QStringLiteral("字段名称"), QStringLiteral("字段类型"), QStringLiteral("默认值"),
                               QStringLiteral("判断条件1"), QStringLiteral("判断条件2"), QStringLiteral("判断条件3"),
                               QStringLiteral("状态"), QStringLiteral("字段")});
    connect(lstField, &QTreeWidget::itemClicked, this, [this] {
        lstField_ItemClick();
        lstField_Click();
    });
    // A row reached with the keyboard is shown in the editors as well: the
    // editors always belong to the row that "保存" writes.
    connect(lstField, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (current) lstField_ItemClick();
    });

    auto* Frame1 = named(new QGroupBox(QStringLiteral("字段属性"), this), "Frame1");
    auto* Label1 = named(new QLabel(QStringLiteral("字段名称："), Frame1), "Label1");
    txtFName = named(new QLineEdit(Frame1), "txtFName");
    auto* Label2 = named(new QLabel(QStringLiteral("字段类型："), Frame1), "Label2");
    cboType = named(new QComboBox(Frame1), "cboType");
    cboType->addItems({kText, kNumber, kDate});
    lblFTJ1 = named(new QLabel(QStringLiteral("判断条件1："), Frame1), "lblFTJ1");
    txtFTJ1 = named(new QLineEdit(Frame1), "txtFTJ1");
    lblFTJ2 = named(new QLabel(QStringLiteral("判断条件2："), Frame1), "lblFTJ2");
    txtFTJ2 = named(new QLineEdit(Frame1), "txtFTJ2");
    lblFTJ3 = named(new QLabel(QStringLiteral("判断条件3："), Frame1), "lblFTJ3");
    cboIsNull = named(new QComboBox(Frame1), "cboIsNull");
    cboIsNull->addItems({kYes, QStringLiteral("否")});
    auto* lblDefaultValue = named(new QLabel(QStringLiteral("默认值："), Frame1), "lblDefaultValue");
    txtDefaultValue = named(new QLineEdit(Frame1), "txtDefaultValue");
    btnSave = makeButton(Frame1, "btnSave", QStringLiteral("保存"));
    btnDelete = makeButton(Frame1, "btnDelete", QStringLiteral("删除"));
    btnExit = makeButton(this, "btnExit", QStringLiteral("退出"));

    conditionGrid = new QGridLayout;
    conditionGrid->addWidget(Label1, 0, 0);
    conditionGrid->addWidget(txtFName, 0, 1);
    conditionGrid->addWidget(Label2, 1, 0);
    conditionGrid->addWidget(cboType, 1, 1);
    conditionGrid->addWidget(lblFTJ1, 2, 0);
    conditionGrid->addWidget(txtFTJ1, 2, 1);
    conditionGrid->addWidget(lblFTJ2, 3, 0);
    conditionGrid->addWidget(txtFTJ2, 3, 1);
    conditionGrid->addWidget(lblFTJ3, 4, 0);
    conditionGrid->addWidget(cboIsNull, 4, 1);
    conditionGrid->addWidget(lblDefaultValue, 5, 0);
    conditionGrid->addWidget(txtDefaultValue, 5, 1);
    auto* frameButtons = new QHBoxLayout;
    frameButtons->addWidget(btnSave);
    frameButtons->addWidget(btnDelete);
    auto* frameLayout = new QVBoxLayout(Frame1);
    frameLayout->addLayout(conditionGrid);
    frameLayout->addLayout(frameButtons);
    frameLayout->addStretch();

    auto* Label3 = named(new QLabel(QStringLiteral("提醒：如果使用自动拆件功能，必须添加【页数】字段！"), this), "Label3");
    auto* right = new QVBoxLayout;
    right->addWidget(Frame1);
    right->addWidget(Label3);
    right->addWidget(btnExit);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(lstField, 1);
    layout->addLayout(right);

    connect(cboType, QOverload<int>::of(&QComboBox::activated), this, [this] { cboType_Click(); });
    connect(btnSave, &QPushButton::clicked, this, &frmJLMLFieldSetting::btnSave_Click);
    connect(btnDelete, &QPushButton::clicked, this, &frmJLMLFieldSetting::btnDelete_Click);
    connect(btnExit, &QPushButton::clicked, this, &frmJLMLFieldSetting::btnExit_Click);
    resize(980, 460);
}

void frmJLMLFieldSetting::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Form_Activate();
}

void frmJLMLFieldSetting::setRowIcon(QTreeWidgetItem* item, int icon)
{
    item->setData(ColName, kIconRole, icon);
    item->setIcon(ColName, style()->standardIcon(icon == 1 ? QStyle::SP_DialogApplyButton : QStyle::SP_DialogCancelButton));
}

void frmJLMLFieldSetting::LoadFieldList()
{
    RecordSet rs;
    // The definitions in key order (Field1 .. Field11).
    if (!OpenRecordset(rs, QStringLiteral("SELECT * FROM T_FMField ORDER BY ") + kFieldKeyOrder)) return;
    try {
        lstField->clear();
        for (const Row& row : rs) {
            auto* item = new QTreeWidgetItem(QStringList{
                row.text(QStringLiteral("FName")), row.text(QStringLiteral("FTYPE")), row.text(QStringLiteral("FDValue")),
                row.text(QStringLiteral("FTJ1")), row.text(QStringLiteral("FTJ2")), row.text(QStringLiteral("FTJ3")),
                row.text(QStringLiteral("FState")), row.text(QStringLiteral("FMField"))});
            setRowIcon(item, row.text(QStringLiteral("FState")) == kYes ? 1 : 2);
            lstField->addTopLevelItem(item);
        }
        if (lstField->topLevelItemCount() > 0) {
            lstField->setCurrentItem(lstField->topLevelItem(0));
            lstField_ItemClick();
        }
    } catch (const DbError& e) {
        msgBox(e.text());
    }
}

void frmJLMLFieldSetting::layoutConditions(const QString& type, bool rowClick)
{
    QTreeWidgetItem* item = lstField->currentItem();
    auto stored = [&](int column, const char* fallback) {
        const QString text = item->text(column);
        return text.isEmpty() ? QString::fromUtf8(fallback) : text;
    };
    auto caption = [&](const char* clicked, const char* chosen) { return QString::fromUtf8(rowClick ? clicked : chosen); };
    if (type == kText) {
        lblFTJ1->setText(caption("最大长度：", "最大长度"));
        txtFTJ1->setText(stored(ColFTJ1, "100"));
        lblFTJ2->hide();
        txtFTJ2->hide();
        lblFTJ3->setText(caption("必填字段：", "必填字段"));
    } else if (type == kNumber) {
        lblFTJ1->setText(caption("最小值：", "最小值"));
        txtFTJ1->setText(stored(ColFTJ1, "1"));
        lblFTJ2->show();
        txtFTJ2->show();
        lblFTJ2->setText(caption("最大值：", "最大值"));
        txtFTJ2->setText(stored(ColFTJ2, "100"));
        lblFTJ3->setText(QStringLiteral("必填字段"));
    } else if (type == kDate) {
        lblFTJ1->setText(caption("位数：", "位数"));
        txtFTJ1->setText(stored(ColFTJ1, "8"));
        lblFTJ2->hide();
        txtFTJ2->hide();
        lblFTJ3->setText(caption("必填字段：", "必填字段"));
    } else {
        return;
    }
    cboIsNull->setCurrentText(stored(ColFTJ3, "否"));
    if (cboIsNull->currentText() != stored(ColFTJ3, "否")) {
        cboIsNull->setEditable(true);  // a stored value that is neither 是 nor 否 is shown as it is
        cboIsNull->setEditText(stored(ColFTJ3, "否"));
    }
}

void frmJLMLFieldSetting::lstField_ItemClick()
{
    QTreeWidgetItem* item = lstField->currentItem();
    if (!item) {
        msgBox(QStringLiteral("请选择字段。"), MsgButtons::Ok, MsgIcon::Information, kRemind);
        return;
    }
    btnDelete->setEnabled(lstField->indexOfTopLevelItem(item) != 0);
    txtFName->setText(item->text(ColName));
    cboType->setCurrentIndex(cboType->findText(item->text(ColType)));
    if (cboType->currentIndex() < 0) {
        cboType->setEditable(true);
        cboType->setEditText(item->text(ColType));
    }
    txtDefaultValue->setText(item->text(ColDefault));
    layoutConditions(item->text(ColType), true);
}

void frmJLMLFieldSetting::lstField_Click()
{
    if (txtFName->isEnabled()) {
        txtFName->selectAll();
        txtFName->setFocus();
    } else {
        cboType->setFocus();
    }
}

void frmJLMLFieldSetting::cboType_Click()
{
    QTreeWidgetItem* item = lstField->currentItem();
    if (!item) {
        msgBox(QStringLiteral("请选择字段。"), MsgButtons::Ok, MsgIcon::Information, kRemind);
        return;
    }
    txtDefaultValue->setText(item->text(ColDefault));
    layoutConditions(cboType->currentText(), false);
}

void frmJLMLFieldSetting::btnSave_Click()
{
    QTreeWidgetItem* item = lstField->currentItem();
    if (!item) {
        msgBox(QStringLiteral("请选择字段。"), MsgButtons::Ok, MsgIcon::Information, kRemind);
        return;
    }
    if (msgBox(QStringLiteral("确认保存字段【") + item->text(ColName) + QStringLiteral("】?"), MsgButtons::YesNo,
               MsgIcon::None, kRemind) != MsgAnswer::Yes)
        return;
    if (txtFName->text().isEmpty()) {
        msgBox(QStringLiteral("字段名称不能为空，请检查！"), MsgButtons::Ok, MsgIcon::Critical, kRemind);
        txtFName->setFocus();
        return;
    }
    if (cboType->currentText().isEmpty()) {
        msgBox(QStringLiteral("字段类型不能为空，请检查！"), MsgButtons::Ok, MsgIcon::Critical, kRemind);
        cboType->setFocus();
        return;
    }
    try {
        if (!CheckConnection()) return;
        const QString name = txtFName->text(), type = cboType->currentText(), ftj1 = txtFTJ1->text(),
                      ftj2 = txtFTJ2->text(), ftj3 = cboIsNull->currentText(), value = txtDefaultValue->text();
        FailureReport report;  // a refused write is told once, by the box below
        const int changed = Conn().Execute(
            QStringLiteral("UPDATE T_FMField SET FName=?,FTYPE=?,FTJ1=?,FTJ2=?,FTJ3=?,FDValue=?,FState=? WHERE FMField=?"),
            {name, type, ftj1, ftj2, ftj3, value, kYes, item->text(ColKey)});
        if (changed > 0) {
            item->setText(ColName, name);
            item->setText(ColType, type);
            item->setText(ColDefault, value);
            item->setText(ColFTJ1, ftj1);
            item->setText(ColFTJ2, ftj2);
            item->setText(ColFTJ3, ftj3);
            item->setText(ColState, kYes);
            setRowIcon(item, 1);
        } else {
            msgBox(QStringLiteral("保存字段失败，请检查后再尝试！"), MsgButtons::Ok, MsgIcon::Critical);
        }
    } catch (const DbError& e) {
        msgBox(QStringLiteral("保存字段时出错 Err:") + e.text(), MsgButtons::Ok, MsgIcon::Critical);
    }
}

void frmJLMLFieldSetting::btnDelete_Click()
{
    QTreeWidgetItem* item = lstField->currentItem();
    if (!item) {
        msgBox(QStringLiteral("保存字段时出错 Err:") + QStringLiteral("没有选中的字段"), MsgButtons::Ok, MsgIcon::Critical);
        return;
    }
    const int position = lstField->indexOfTopLevelItem(item) + 1;
    if (position <= 2) {
        msgBox(QStringLiteral("该字段不能删除【") + item->text(ColName) + QStringLiteral("】?"), MsgButtons::Ok,
               MsgIcon::Information, kRemind);
        return;
    }
    try {
        if (!CheckConnection()) return;
        // A field not in use has no list column in the catalogue window, and
        // the commit stores nothing in its column: committed values there are
        // cleared at their batch's next commit. The operator is asked first.
        const QString key = item->text(ColKey);
        static const QRegularExpression columnKey(QStringLiteral("^Field([1-9]|1[01])$"),
                                                  QRegularExpression::CaseInsensitiveOption);
        if (columnKey.match(key).hasMatch()) {
            const RecordSet held = Conn().Query(QStringLiteral("SELECT count(*), count(DISTINCT BatchID) FROM T_JNML_Auto WHERE "
                                                               "coalesce(%1,'')<>''")
                                                    .arg(key));
            const long long entries = held.isEmpty() ? 0 : held[0][0].toLongLong();
            if (entries > 0 &&
                msgBox(QStringLiteral("已提交的%1个档案中有%2条目录在字段【%3】中填有内容。删除该字段后，这些档案的目录再次提交时，"
                                      "该字段的内容将被清除！确认删除字段【%3】？")
                           .arg(held[0][1].toLongLong())
                           .arg(entries)
                           .arg(item->text(ColName)),
                       MsgButtons::YesNo, MsgIcon::Exclamation, kRemind) != MsgAnswer::Yes)
                return;
        }
        const QString newName = QStringLiteral("%1候选字段").arg(position);
        FailureReport report;  // a refused write is told once, by the box below
        const int changed = Conn().Execute(
            QStringLiteral("UPDATE T_FMField SET FName=?,FTYPE=?,FTJ1='',FTJ2='',FTJ3='',FState=?,FDValue='' WHERE FMField=?"),
            {newName, kText, QStringLiteral("否"), item->text(ColKey)});
        if (changed > 0) {
            item->setText(ColName, newName);
            item->setText(ColType, kText);
            for (int c : {ColDefault, ColFTJ1, ColFTJ2, ColFTJ3}) item->setText(c, QString());
            item->setText(ColState, QStringLiteral("否"));
            setRowIcon(item, 2);
            lstField_ItemClick();
        } else {
            msgBox(QStringLiteral("保存字段失败，请检查后再尝试！"), MsgButtons::Ok, MsgIcon::Critical);
        }
    } catch (const DbError& e) {
        msgBox(QStringLiteral("保存字段时出错 Err:") + e.text(), MsgButtons::Ok, MsgIcon::Critical);
    }
}

void frmJLMLFieldSetting::btnExit_Click() { reject(); }

}  // namespace kavo
