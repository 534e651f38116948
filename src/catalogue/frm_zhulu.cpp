#include "catalogue/frm_zhulu.h"

#include "catalogue/dialog_parts.h"
#include "catalogue/frm_kjj.h"
#include "catalogue/frm_move.h"
#include "catalogue/shortcut_letters.h"
#include "foundation/core/failure_report.h"
#include "foundation/core/app_context.h"
#include "foundation/core/batch_lock.h"
#include "foundation/core/event_pump.h"
#include "foundation/core/files.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/core/numbers.h"
#include "foundation/core/paths.h"
#include "foundation/database/database.h"
#include "foundation/widgets/file_dialogs.h"
#include "foundation/widgets/window_fit.h"
#include "platform/keys/key_translation.h"

#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace kavo {

namespace {

const QString kRemind = QStringLiteral("提醒");
const QString kCaption = QStringLiteral("档案著录整理");
constexpr int kFieldsPerRow = 4;
// The key of a field column is kept in its header item under this role.
constexpr int kKeyRole = Qt::UserRole + 1;

// An error inside an action: its text follows the action's own message.
struct ActionError : std::runtime_error {
    using std::runtime_error::runtime_error;
    QString text() const { return QString::fromUtf8(what()); }
};

// The page total of the rows does not fit in 16 bits.
struct PageOverflow : ActionError {
    using ActionError::ActionError;
};

const QString kSelectCatalogue = QStringLiteral(
    "SELECT XH,Field1,Field2,Field3,Field4,Field5,Field6,Field7,Field8,Field9,Field10,Field11 FROM T_JNML_Auto "
    "WHERE BatchID=? ORDER BY XH");

// The rows of a batch's stored catalogue as one text, every value told apart
// from an empty one by its kind, for comparing two reads of it.
QString storedCatalogueText(const RecordSet& rs)
{
    QString text;
    for (const Row& row : rs) {
        for (int c = 0; c <= kCatalogueColumns; ++c) {
            const QString key = c == 0 ? QStringLiteral("XH") : QStringLiteral("Field%1").arg(c);
            text += row.isNull(key) ? QStringLiteral("\x1f-") : QStringLiteral("\x1f+") + row.text(key);
        }
        text += u'\x1e';
    }
    return text;
}

// The texts of the field editors (the hidden template [0] left out).
QStringList editorTexts(const QList<QLineEdit*>& editors)
{
    QStringList values;
    for (int i = 1; i < editors.size(); ++i) values += editors[i]->text();
    return values;
}

// The first character of a shortcut letter in upper and in lower case; -1
// for an empty letter, which matches no key.
std::pair<int, int> letterCodes(const QString& letter)
{
    if (letter.isEmpty()) return {-1, -1};
    const QString first = letter.left(1);
    return {first.toUpper().at(0).unicode(), first.toLower().at(0).unicode()};
}

// The stored entries of a batch that hold scanned pages and whose names are
// not among these: "【name】N页" each, in catalogue order. Read-only; an entry
// whose page list cannot be read counts as holding none.
QStringList scannedEntriesLeft(const QString& batchId, const QSet<QString>& names)
{
    QStringList left;
    const QString folder = GetBatchFolder(batchId);
    if (folder.isEmpty()) return left;
    RecordSet rs;
    try {
        rs = Conn().Query(QStringLiteral("SELECT Field1 FROM T_JNML_Auto WHERE BatchID=? ORDER BY XH"), {batchId});
    } catch (const DbError&) {
        return left;  // the commit itself meets the fault and tells it
    }
    for (const Row& row : rs) {
        const QString name = row.text(QStringLiteral("Field1"));
        if (names.contains(name) || !isUsableName(name)) continue;
        QFile list(folder + u'/' + name + QStringLiteral("/Doc.dat"));
        if (!list.open(QIODevice::ReadOnly)) continue;
        const int pages = int(QString::fromUtf8(list.readAll()).split(u'$', Qt::SkipEmptyParts).size());
        if (pages > 0) left += QStringLiteral("【%1】%2页").arg(name).arg(pages);
    }
    return left;
}

}  // namespace

frmZhuLu::frmZhuLu(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmZhuLu"));
    setWindowTitle(kCaption);
    setSizeGripEnabled(true);

    FrameKey = new QGroupBox(QStringLiteral("功能栏"), this);
    FrameKey->setObjectName(QStringLiteral("FrameKey"));
    btnExcelInput = makeButton(FrameKey, "btnExcelInput", QStringLiteral("Excel导入"));
    btnAdd = makeButton(FrameKey, "btnAdd", QStringLiteral("添加"));
    btnInsert = makeButton(FrameKey, "btnInsert", QStringLiteral("插入"));
    btnEdit = makeButton(FrameKey, "btnEdit", QStringLiteral("编辑"));
    btnDel = makeButton(FrameKey, "btnDel", QStringLiteral("删除"));
    lblPageCount1 = makeLabel(FrameKey, "lblPageCount1", QStringLiteral("总页数："));
    txtPageCount = makeLabel(FrameKey, "txtPageCount", QStringLiteral("0"));
    btnCommit = makeButton(FrameKey, "btnCommit", QStringLiteral("提交"));
    btnKJJ = makeButton(FrameKey, "btnKJJ", QStringLiteral("设置快捷键"));
    btnCancle = makeButton(FrameKey, "btnCancle", QStringLiteral("退出"));
    auto* keyRow = new QHBoxLayout(FrameKey);
    for (QWidget* w : std::initializer_list<QWidget*>{btnExcelInput, btnAdd, btnInsert, btnEdit, btnDel})
        keyRow->addWidget(w);
    keyRow->addSpacing(40);
    keyRow->addWidget(lblPageCount1);
    keyRow->addWidget(txtPageCount);
    keyRow->addStretch();
    for (QWidget* w : std::initializer_list<QWidget*>{btnCommit, btnKJJ, btnCancle}) keyRow->addWidget(w);

    FrameFolder = new QFrame(this);
    FrameFolder->setObjectName(QStringLiteral("FrameFolder"));
    folderGrid = new QGridLayout(FrameFolder);
    lblName.append(makeLabel(FrameFolder, "lblName_0", QString()));
    txtField.append(new QLineEdit(FrameFolder));
    txtField[0]->setObjectName(QStringLiteral("txtField_0"));
    lblName[0]->hide();
    txtField[0]->hide();

    lstView = new QTreeWidget(this);
    lstView->setObjectName(QStringLiteral("lstView"));
    lstView->setRootIsDecorated(false);
    lstView->setUniformRowHeights(true);
    lstView->setSelectionMode(QAbstractItemView::SingleSelection);
    lstView->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstView->setAllColumnsShowFocus(true);
    lstView->setSortingEnabled(false);
    lstView->installEventFilter(this);
    connect(lstView, &QTreeWidget::itemDoubleClicked, this, [this] { lstView_DblClick(); });

    FrameBottom = new QFrame(this);
    FrameBottom->setObjectName(QStringLiteral("FrameBottom"));
    btnDown = makeButton(FrameBottom, "btnDown", QStringLiteral("+"));
    btnUp = makeButton(FrameBottom, "btnUp", QStringLiteral("-"));
    lbl = makeLabel(FrameBottom, "lbl", QStringLiteral("快捷键说明：加号【+】向下移动；减号【-】向上移动"));
    lblExcel = makeLabel(FrameBottom, "lblExcel",
                         QStringLiteral("Excel导入：Excel文件中的列要与著录字段的顺序一致，从Excel文件的第二行开始读取！"));
    // The Excel note takes the room left and wraps rather than widen the
    // window beyond a small screen; it stays at the right end.
    lblExcel->setWordWrap(true);
    lblExcel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* bottomRow = new QHBoxLayout(FrameBottom);
    bottomRow->addWidget(btnDown);
    bottomRow->addWidget(btnUp);
    bottomRow->addWidget(lbl);
    bottomRow->addWidget(lblExcel, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FrameKey);
    layout->addWidget(FrameFolder);
    layout->addWidget(lstView, 1);
    layout->addWidget(FrameBottom);

    connect(btnExcelInput, &QPushButton::clicked, this, &frmZhuLu::btnExcelInput_Click);
    connect(btnAdd, &QPushButton::clicked, this, &frmZhuLu::btnAdd_Click);
    connect(btnInsert, &QPushButton::clicked, this, &frmZhuLu::btnInsert_Click);
    connect(btnEdit, &QPushButton::clicked, this, &frmZhuLu::btnEdit_Click);
    connect(btnDel, &QPushButton::clicked, this, &frmZhuLu::btnDel_Click);
    connect(btnCommit, &QPushButton::clicked, this, &frmZhuLu::btnCommit_Click);
    connect(btnKJJ, &QPushButton::clicked, this, &frmZhuLu::btnKJJ_Click);
    connect(btnCancle, &QPushButton::clicked, this, &frmZhuLu::btnCancle_Click);
    connect(btnDown, &QPushButton::clicked, this, &frmZhuLu::btnDown_Click);
    connect(btnUp, &QPushButton::clicked, this, &frmZhuLu::btnUp_Click);

    // The window sees key presses before its controls.
    preview_ = new keys::KeyPreview(
        this,
        [this](QObject* receiver) {
            auto* w = qobject_cast<QWidget*>(receiver);
            return w && w->window() == this;
        },
        [this](int& keyCode, int shift) { Form_KeyDown(keyCode, shift); });

    fitToScreen(*this, QSize(1290, 673));
    LoadSetting();  // Form_Load
}

frmZhuLu::~frmZhuLu() = default;

void frmZhuLu::LoadSetting() { LoadCatalogueShortcuts(); }

// ---------------------------------------------------------------- loading

void frmZhuLu::LoadForm()
{
    setWindowTitle(windowTitle() + QStringLiteral("    备注信息：") + RemarkMsg);
    try {
        InitFields();
        LoadIndex();
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        msgBox(QStringLiteral("初始档案目录时出错：") + text, MsgButtons::Ok, MsgIcon::Critical, kRemind);
        WriteLog(QStringLiteral("LoadForm-") + text, app().title);
    }
}

void frmZhuLu::clearFields()
{
    for (int i = 1; i < txtField.size(); ++i) {
        delete lblName[i];
        delete txtField[i];
    }
    lblName.resize(1);
    txtField.resize(1);
    fieldDefs_.clear();
}

void frmZhuLu::InitFields()
{
    if (!CheckConnection()) {
        msgBox(QStringLiteral("初始化著录字段时出错，原因："), MsgButtons::Ok, MsgIcon::Critical, kRemind);
        return;
    }
    RecordSet rs;
    // Definitions in key order (Field1 .. Field11).
    if (!OpenRecordset(rs, QStringLiteral("SELECT * FROM T_FMField WHERE FState=? ORDER BY ") + kFieldKeyOrder,
                       {QStringLiteral("是")}))
        return;
    try {
        lblName[0]->hide();
        txtField[0]->hide();
        clearFields();
        lstView->clear();
        QStringList headers{QStringLiteral("序号")};
        QList<QString> keys{QString()};
        int i = 0;
        for (const Row& row : rs) {
            if (i == kCatalogueColumns) break;  // at most eleven fields
            ++i;
            clsFM fm{row.text(QStringLiteral("FMField")), row.text(QStringLiteral("FName")),
                     row.text(QStringLiteral("FTYPE")),   row.text(QStringLiteral("FTJ1")),
                     row.text(QStringLiteral("FTJ2")),    row.text(QStringLiteral("FTJ3")),
                     row.text(QStringLiteral("FDValue"))};
            auto* label = new QLabel(fm.FName, FrameFolder);
            label->setObjectName(QStringLiteral("lblName_%1").arg(i));
            auto* editor = new QLineEdit(fm.FDValue, FrameFolder);
            editor->setObjectName(QStringLiteral("txtField_%1").arg(i));
            // An imported value may be longer than the 32767 characters an
            // edit box takes by default: editing its row must not cut it.
            editor->setMaxLength(std::numeric_limits<int>::max());
            editor->installEventFilter(this);
            lblName.append(label);
            txtField.append(editor);
            fieldDefs_.push_back(fm);
            // Four label-and-editor pairs to a row.
            const int r = (i - 1) / kFieldsPerRow, p = (i - 1) % kFieldsPerRow;
            folderGrid->addWidget(label, r, 2 * p);
            folderGrid->addWidget(editor, r, 2 * p + 1);
            headers += fm.FName;
            keys += fm.FMField;
        }
        // Tab and Enter move through the editors in field order.
        for (int k = 1; k + 1 < txtField.size(); ++k) setTabOrder(txtField[k], txtField[k + 1]);
        lstView->setColumnCount(int(headers.size()));
        lstView->setHeaderLabels(headers);
        for (int c = 1; c < keys.size(); ++c) lstView->headerItem()->setData(c, kKeyRole, keys[c]);
        // Column width: (S - 1200 twips) / R, S the screen's width.
        const int screenWidth = screen() ? screen()->geometry().width() : 1280;
        lstView->setColumnWidth(0, 43);
        const int fields = int(keys.size()) - 1;
        for (int c = 1; c <= fields; ++c) lstView->setColumnWidth(c, std::max(40, (screenWidth - 80) / fields));
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("初始化著录字段时出错，原因：") + QString::fromUtf8(e.what()), MsgButtons::Ok,
               MsgIcon::Critical, kRemind);
    }
}

QTreeWidgetItem* frmZhuLu::makeRow(const QString& sequence, const QStringList& values) const
{
    QStringList texts{sequence};
    texts += values;
    return new QTreeWidgetItem(texts);
}

void frmZhuLu::LoadIndex()
{
    lstView->clear();
    RecordSet rs;
    try {
        loadedCatalogue_.reset();
        if (OpenRecordset(rs, kSelectCatalogue, {mBatchID})) {
            loadedCatalogue_ = storedCatalogueText(rs);
            QList<QTreeWidgetItem*> items;
            items.reserve(rs.RecordCount());
            QStringList keys;
            for (int c = 1; c < lstView->columnCount(); ++c) keys += lstView->headerItem()->data(c, kKeyRole).toString();
            for (const Row& row : rs) {
                QStringList values;
                for (const QString& key : keys) values += row.text(key);  // NULL reads as ""
                items += makeRow(row.text(QStringLiteral("XH")), values);
            }
            lstView->addTopLevelItems(items);
        }
        loadedList_ = listText();
    } catch (const DbError& e) {
        msgBox(QStringLiteral("初始化目录信息时出错：") + e.text(), MsgButtons::Ok, MsgIcon::Critical, kRemind);
        return;
    }
    CountPages();
}

int frmZhuLu::fieldColumn(int field) const
{
    const QString key = QStringLiteral("Field%1").arg(field);
    for (int c = 1; c < lstView->columnCount(); ++c)
        if (lstView->headerItem()->data(c, kKeyRole).toString().compare(key, Qt::CaseInsensitive) == 0) return c;
    return 0;
}

int frmZhuLu::pageColumn() const
{
    for (int c = 0; c < lstView->columnCount(); ++c)
        if (lstView->headerItem()->text(c) == kPageCountFieldName) return c;
    return 0;
}

frmZhuLu::PageSum frmZhuLu::addUpPages(const QList<QTreeWidgetItem*>& more) const
{
    const int k = pageColumn();
    const int rows = lstView->topLevelItemCount();
    if (rows + more.size() > 0 && k == 0) throw ActionError("无效的属性值（没有页数列）");
    PageSum sum;
    auto add = [&](const QTreeWidgetItem* item) {
        // Range-checked before rounding: a huge page text must not reach the
        // conversion to a whole number.
        const double next = sum.total + leadingNumber(item->text(k));
        if (!(next > kInt16Min - 1.0 && next < kInt16Max + 1.0)) sum.fits = false;
        sum.total = std::nearbyint(next);  // halves to the even neighbour
        if (!(sum.total >= kInt16Min && sum.total <= kInt16Max)) sum.fits = false;
    };
    for (int r = 0; r < rows; ++r) add(lstView->topLevelItem(r));
    for (const QTreeWidgetItem* item : more) add(item);
    return sum;
}

long long frmZhuLu::sumPages() const
{
    const PageSum sum = addUpPages({});
    if (!sum.fits) throw PageOverflow("溢出");
    return roundHalfEven(sum.total);
}

void frmZhuLu::CountPages()
{
    try {
        txtPageCount->setText(QString::number(sumPages()));
    } catch (const ActionError& e) {
        msgBox(QStringLiteral("统计页数出错:") + e.text(), MsgButtons::Ok, MsgIcon::Critical);
    }
}

// ---------------------------------------------------------------- helpers

int frmZhuLu::rowCount() const { return lstView->topLevelItemCount(); }

QString frmZhuLu::rowText(int row, int column) const
{
    auto* item = lstView->topLevelItem(row);
    return item ? item->text(column) : QString();
}

QTreeWidgetItem* frmZhuLu::selectedRow() const
{
    const auto selected = lstView->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

QString frmZhuLu::listText() const
{
    QString text;
    for (int r = 0; r < lstView->topLevelItemCount(); ++r) {
        const QTreeWidgetItem* item = lstView->topLevelItem(r);
        for (int c = 0; c < lstView->columnCount(); ++c) text += item->text(c) + u'\x1f';
        text += u'\x1e';
    }
    return text;
}

void frmZhuLu::renumber()
{
    for (int r = 0; r < lstView->topLevelItemCount(); ++r) lstView->topLevelItem(r)->setText(0, QString::number(r + 1));
}

bool frmZhuLu::readEditors()
{
    for (size_t i = 1; i <= fieldDefs_.size(); ++i) {
        if (!CheckField(fieldDefs_[i - 1], trimBlanks(txtField[int(i)]->text()))) {
            txtField[int(i)]->setFocus();
            return false;
        }
    }
    return true;
}

void frmZhuLu::resetEditors(bool passFocus)
{
    for (size_t i = 1; i <= fieldDefs_.size(); ++i) {
        txtField[int(i)]->setText(fieldDefs_[i - 1].FDValue);
        if (passFocus) txtField[int(i)]->setFocus();
    }
}

void frmZhuLu::restartEditors()
{
    QTreeWidgetItem* edited = editing_ ? selectedRow() : nullptr;
    if (!edited) {
        resetEditors(true);
        return;
    }
    // An add or insert made while a row is edited: the editors take that
    // row's values again, so that "确定" does not write the defaults over it.
    for (int i = 1; i < txtField.size(); ++i) {
        txtField[i]->setText(edited->text(i));
        txtField[i]->setFocus();
    }
}

void frmZhuLu::setEditing(bool editing)
{
    editing_ = editing;
    lstView->setEnabled(!editing);
    btnEdit->setText(editing ? QStringLiteral("确定") : QStringLiteral("编辑"));
    btnAdd->setEnabled(!editing);
    btnDel->setEnabled(!editing);
    btnInsert->setEnabled(!editing);
}

// ---------------------------------------------------------------- checks

bool frmZhuLu::CheckField(const clsFM& field, const QString& value)
{
    const bool required = field.FTJ3 == QStringLiteral("是");
    auto refuse = [&](const QString& text) {
        msgBox(text, MsgButtons::Ok, MsgIcon::Critical, kRemind);
        return false;
    };
    // Lengths count characters: a character outside the basic plane (a rare
    // CJK ideograph) is one, not the two UTF-16 units that hold it.
    const double length = double(value.toUcs4().size());
    const QString name = QStringLiteral("字段[") + field.FName;
    const QString empty = name + QStringLiteral("]是必填字段，不能为空！");
    if (field.FTYPE == QStringLiteral("字符") && required) {
        if (value.isEmpty()) return refuse(empty);
        if (leadingNumber(field.FTJ1) < length)
            return refuse(name + QStringLiteral("]的最大长度已超过规定的(") + field.FTJ1 + QStringLiteral(")！"));
    } else if (field.FTYPE == QStringLiteral("数字") && required) {
        if (value.isEmpty()) return refuse(empty);
        const double number = leadingNumber(value);
        if (leadingNumber(field.FTJ1) > number)
            return refuse(name + QStringLiteral("]少于规定的最少值(") + field.FTJ1 + QStringLiteral(")！"));
        if (leadingNumber(field.FTJ2) < number)
            return refuse(name + QStringLiteral("]超过规定的最大值(") + field.FTJ2 + QStringLiteral(")！"));
    } else if (field.FTYPE == QStringLiteral("日期") && required) {
        if (value.isEmpty()) return refuse(empty);
        if (leadingNumber(field.FTJ1) != length)
            return refuse(name + QStringLiteral("]位数不符合规定的(") + field.FTJ1 + QStringLiteral(")位！"));
    }
    return true;
}

// ---------------------------------------------------------------- row actions

void frmZhuLu::btnAdd_Click()
{
    if (!readEditors()) return;
    lstView->addTopLevelItem(makeRow(QString::number(rowCount() + 1), editorTexts(txtField)));
    restartEditors();
    CountPages();
}

void frmZhuLu::btnInsert_Click()
{
    if (!readEditors()) return;
    QTreeWidgetItem* selected = selectedRow();
    if (!selected) {
        msgBox(QStringLiteral("请指定插入到那一行前面！"), MsgButtons::Ok, MsgIcon::None, kRemind);
        return;
    }
    const int k = lstView->indexOfTopLevelItem(selected);
    lstView->insertTopLevelItem(k, makeRow(QString::number(k + 1), editorTexts(txtField)));
    selected->setSelected(true);
    renumber();
    restartEditors();
    CountPages();
}

void frmZhuLu::btnEdit_Click()
{
    if (!editing_) {
        QTreeWidgetItem* selected = selectedRow();
        if (!selected) {
            msgBox(QStringLiteral("请选择要修改的行！"), MsgButtons::Ok, MsgIcon::None, kRemind);
            return;
        }
        if (msgBox(QStringLiteral("确认修改第【") + selected->text(0) + QStringLiteral("】条记录？"), MsgButtons::OkCancel,
                   MsgIcon::None, kRemind) == MsgAnswer::Ok) {
            for (int i = 1; i < txtField.size(); ++i) txtField[i]->setText(selected->text(i));
            setEditing(true);
        }
        if (txtField.size() > 1) txtField[1]->setFocus();
        CountPages();
        return;
    }
    if (!readEditors()) return;
    QTreeWidgetItem* selected = selectedRow();
    if (!selected) {
        // The edited row is gone (deleted by its shortcut while editing): the
        // values stay in the editors, nothing is overwritten.
        msgBox(QStringLiteral("请选择要修改的行！"), MsgButtons::Ok, MsgIcon::None, kRemind);
        setEditing(false);
        return;
    }
    for (int i = 1; i < txtField.size(); ++i) selected->setText(i, txtField[i]->text());
    setEditing(false);
    resetEditors(false);
    CountPages();
}

void frmZhuLu::btnDel_Click()
{
    QTreeWidgetItem* selected = selectedRow();
    if (!selected) {
        msgBox(QStringLiteral("请选择要删除的行！"), MsgButtons::Ok, MsgIcon::None, kRemind);
        return;
    }
    if (msgBox(QStringLiteral("确认删除第【") + selected->text(0) + QStringLiteral("】条记录？"), MsgButtons::OkCancel,
               MsgIcon::None, kRemind) == MsgAnswer::Ok) {
        delete selected;
        lstView->clearSelection();  // no other row becomes the target of the next action
        lstView->setCurrentItem(nullptr);
        renumber();
    }
    CountPages();
}

void frmZhuLu::btnUp_Click() { lstView_KeyUp(keys::kVkSubtract, 0); }
void frmZhuLu::btnDown_Click() { lstView_KeyUp(keys::kVkAdd, 0); }

void frmZhuLu::lstView_KeyUp(int keyCode, int /*shift*/)
{
    QTreeWidgetItem* selected = selectedRow();
    if (!selected) return;
    const int k = lstView->indexOfTopLevelItem(selected) + 1;  // 1-based
    if ((keyCode == keys::kVkSubtract && k > 1) || (keyCode == keys::kVkAdd && k < rowCount())) {
        QTreeWidgetItem* item = lstView->takeTopLevelItem(k - 1);
        lstView->insertTopLevelItem(keyCode == keys::kVkSubtract ? k - 2 : k, item);
        lstView->setCurrentItem(item);
        item->setSelected(true);
    }
    renumber();
}

void frmZhuLu::lstView_DblClick()
{
    QTreeWidgetItem* selected = selectedRow();
    if (!selected) return;
    for (int i = 1; i < txtField.size(); ++i) txtField[i]->setText(selected->text(i));
}

void frmZhuLu::txtField_KeyUp(int /*index*/, int keyCode, int /*shift*/)
{
    if (keyCode == keys::kVkReturn) focusNextChild();
}

void frmZhuLu::Form_KeyDown(int& keyCode, int shift)
{
    if (shift != keys::kAltMask) return;
    const CatalogueShortcuts& s = catalogueShortcuts();
    const std::pair<const QString*, void (frmZhuLu::*)()> actions[] = {
        {&s.ShortcutInsert, &frmZhuLu::btnInsert_Click}, {&s.ShortcutCommit, &frmZhuLu::btnCommit_Click},
        {&s.ShortcutAdd, &frmZhuLu::btnAdd_Click},       {&s.ShortcutMove, &frmZhuLu::MoveSelectedItem},
        {&s.ShortcutDelete, &frmZhuLu::btnDel_Click},    {&s.ShortcutEdit, &frmZhuLu::btnEdit_Click},
    };
    for (const auto& [letter, action] : actions) {
        const auto [upper, lower] = letterCodes(*letter);
        if (keyCode == upper || keyCode == lower) {
            keyCode = 0;
            (this->*action)();
            return;
        }
    }
}

bool frmZhuLu::eventFilter(QObject* watched, QEvent* event)
{
    // A held key repeats as press and release pairs marked as repeats: only
    // the key's real release counts, as one release of the key.
    if (event->type() == QEvent::KeyRelease && !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
        const auto stroke = keys::translate(*static_cast<QKeyEvent*>(event));
        if (watched == lstView) {
            lstView_KeyUp(stroke.keyCode, stroke.shift);
        } else if (auto* editor = qobject_cast<QLineEdit*>(watched)) {
            const int index = int(txtField.indexOf(editor));
            if (index > 0) txtField_KeyUp(index, stroke.keyCode, stroke.shift);
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmZhuLu::keyPressEvent(QKeyEvent* event)
{
    // Escape does not close the window, and Enter presses no button.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmZhuLu::btnCancle_Click() { reject(); }

void frmZhuLu::btnKJJ_Click()
{
    frmKJJ dialog(this);
    if (showKJJDialog) showKJJDialog(dialog);
    else dialog.exec();
}

// ---------------------------------------------------------------- Excel import

void frmZhuLu::btnExcelInput_Click()
{
    QList<QTreeWidgetItem*> added;
    // Rows read before a failure stay in the list.
    auto flush = [&] {
        lstView->addTopLevelItems(added);
        added.clear();
    };
    try {
        QString startFolder;
        const QString path = trimBlanks(OpenExcelFileDialog(startFolder));
        if (path.isEmpty()) {
            CountPages();
            return;
        }
        if (!FileExist(path)) {
            msgBox(QStringLiteral("所选择的文件不存在，请重新选择！"), MsgButtons::Ok, MsgIcon::Critical, kRemind);
            return;
        }
        WaitCursor wait;
        BusyWork work;  // keys and clicks made while the workbook is read are dropped
        if (!excel_.InitExcelObject(path)) return;
        // A workbook comes in whole or not at all: one whose rows do not all
        // fit in the catalogue is refused before any row comes in.
        const std::optional<int> entries = excel_.EntryCount();
        if (!entries || !importFits(*entries)) {
            excel_.Close();
            return;
        }
        const int fieldColumns = lstView->columnCount() - 1;
        const int lastRow = *entries + 1;
        bool unreadable = false;
        for (int row = 2; row <= lastRow; ++row) {
            const auto cells = excel_.ReadExcelRow(row);
            if (!cells) {
                unreadable = true;  // the box has said why; the rows before stay
                break;
            }
            added += makeRow(QString::number(row - 1), cells->mid(0, fieldColumns));
        }
        // The rows end at an empty first cell; rows below that still hold
        // data (after a blank line, under a name merged down) are not read,
        // and the operator is told so.
        const int left = unreadable ? 0 : excel_.NextRowWithData(lastRow + 1);
        excel_.Close();
        if (!pagesFit(*entries, added)) {
            qDeleteAll(added);
            return;
        }
        flush();
        CountPages();
        if (left > 0)
            msgBox(QStringLiteral("Excel文件第%1行的第一列为空，导入到此为止；第%2行起还有内容，没有导入，请检查Excel文件！")
                       .arg(lastRow + 1).arg(left),
                   MsgButtons::Ok, MsgIcon::Exclamation, kRemind);
    } catch (const std::exception& e) {
        excel_.Close();
        flush();
        msgBox(QStringLiteral("导入Excel时出错 Err:") + QString::fromUtf8(e.what()), MsgButtons::Ok, MsgIcon::Critical);
    }
}

bool frmZhuLu::importFits(int entries)
{
    // Rows beyond the last worksheet row read would be lost.
    const int readable = ExcelHelper::kLastRow - 1;
    if (entries > readable) {
        msgBox(QStringLiteral("Excel文件中有%1条目录（第2行至第%2行），超过了Excel导入最多的%3条（只读到第%4行），没有导入任何一条！")
                   .arg(entries).arg(entries + 1).arg(readable).arg(ExcelHelper::kLastRow),
               MsgButtons::Ok, MsgIcon::Critical, kRemind);
        return false;
    }
    // Entries are numbered in 16 bits: more could not be committed.
    if (rowCount() + entries > kInt16Max) {
        msgBox(QStringLiteral("Excel文件中有%1条目录，列表中已有%2条，合计%3条，超过了目录最多的%4条，没有导入任何一条！")
                   .arg(entries).arg(rowCount()).arg(rowCount() + entries).arg(kInt16Max),
               MsgButtons::Ok, MsgIcon::Critical, kRemind);
        return false;
    }
    return true;
}

bool frmZhuLu::pagesFit(int entries, const QList<QTreeWidgetItem*>& rows)
{
    PageSum sum;
    try {
        sum = addUpPages(rows);
    } catch (const ActionError&) {
        return true;  // no page column: the recount tells it
    }
    if (sum.fits) return true;
    // The page total is kept in 16 bits: a larger one could not be committed.
    msgBox(QStringLiteral("Excel文件中有%1条目录，导入后总页数为%2页，超过了总页数最多的%3页，没有导入任何一条！")
               .arg(entries).arg(sum.total, 0, 'f', 0).arg(kInt16Max),
           MsgButtons::Ok, MsgIcon::Critical, kRemind);
    return false;
}

// ---------------------------------------------------------------- commit

void frmZhuLu::btnCommit_Click()
{
    // The values of a row being edited are still in the editors: committed
    // now, the row would be stored as it was and the edit lost as the window
    // closes.
    if (editing_) {
        const QTreeWidgetItem* edited = selectedRow();
        msgBox(edited ? QStringLiteral("第【") + edited->text(0) + QStringLiteral("】条记录正在修改，请先按“确定”保存修改后再提交！")
                      : QStringLiteral("有记录正在修改，请先按“确定”保存修改后再提交！"),
               MsgButtons::Ok, MsgIcon::Critical, kRemind);
        return;
    }
    const int n = rowCount();
    if (n == 0) {
        msgBox(QStringLiteral("目录为空，不能提交！"), MsgButtons::Ok, MsgIcon::Critical, kRemind);
        return;
    }
    const double pages = leadingNumber(txtPageCount->text());
    if (pages < 1 || roundHalfEven(pages) < 1) {
        msgBox(QStringLiteral("总页数不正确，请检查后再提交！"), MsgButtons::Ok, MsgIcon::Critical, kRemind);
        return;
    }
    const long long p = roundHalfEven(pages);
    // A recount that overflows leaves the last total that fitted on show; that
    // total is not the catalogue's and must not be stored as its page total.
    bool pagesOverflow = false;
    try {
        sumPages();
    } catch (const PageOverflow&) {
        pagesOverflow = true;
    } catch (const ActionError&) {
    }
    if (!fitsInt16(n) || !fitsInt16(p) || pagesOverflow) {
        msgBox(QStringLiteral("目录条数或总页数超过32767，不能提交！"), MsgButtons::Ok, MsgIcon::Critical, kRemind);
        return;
    }
    // Each entry name becomes a document folder: it must be usable as a
    // folder name and appear once in the batch.
    const int nameColumn = fieldColumn(1);
    QHash<QString, int> seen;
    QStringList seenNames;
    for (int r = 0; r < n; ++r) {
        QString name = nameColumn ? lstView->topLevelItem(r)->text(nameColumn) : QString();
        name.remove(u'\r').remove(u'\n');
        if (!isUsableName(name)) {
            msgBox(QStringLiteral("第【%1】行的名称【%2】不能用作文件夹名称（不能为空，不能以“.”开头，不能含有“/”、“\\”或控制字符，不能长于255字节），请修改后再提交！")
                       .arg(r + 1).arg(name),
                   MsgButtons::Ok, MsgIcon::Critical, kRemind);
            return;
        }
        const QString key = name.toLower();
        if (seen.contains(key)) {
            msgBox(QStringLiteral("第【%1】行的名称【%2】与第【%3】行重复，请修改后再提交！").arg(r + 1).arg(name).arg(seen[key]),
                   MsgButtons::Ok, MsgIcon::Critical, kRemind);
            return;
        }
        seen.insert(key, r + 1);
        seenNames += name;
    }
    // An entry's pages lie in the folder of its name: a stored entry that holds
    // pages and whose name the new catalogue lacks (renamed, deleted) leaves
    // its pages outside every entry. The operator is told which, and asked.
    const QStringList left = scannedEntriesLeft(mBatchID, QSet<QString>(seenNames.begin(), seenNames.end()));
    if (!left.isEmpty() &&
        msgBox(QStringLiteral("档案【") + mBatchID +
                   QStringLiteral("】中以下条目已有扫描页，提交后的目录中没有同名的条目，这些页将不再属于任何条目"
                                  "（扫描窗口中不再显示，导出时仍以原名称输出）：\n") +
                   left.join(u'\n') + QStringLiteral("\n是否继续提交？"),
               MsgButtons::YesNo, MsgIcon::Exclamation, kRemind) != MsgAnswer::Yes)
        return;
    if (msgBox(QStringLiteral("确认提交档案【") + mBatchID + QStringLiteral("】？"), MsgButtons::YesNo, MsgIcon::None,
               QStringLiteral("提交")) != MsgAnswer::Yes)
        return;
    if (CommitIndex(n, int(p))) accept();
}

bool frmZhuLu::CommitIndex(int entries, int pages)
{
    // The statements are built before anything runs.
    const QString insert = QStringLiteral(
        "INSERT INTO T_JNML_Auto(BatchID,XH,Field1,Field2,Field3,Field4,Field5,Field6,Field7,Field8,Field9,Field10,"
        "Field11) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)");
    std::vector<QVariantList> rows;
    rows.reserve(size_t(rowCount()));
    int columnOf[kCatalogueColumns + 1] = {};
    for (int f = 1; f <= kCatalogueColumns; ++f) columnOf[f] = fieldColumn(f);
    for (int r = 0; r < rowCount(); ++r) {
        const QTreeWidgetItem* item = lstView->topLevelItem(r);
        QVariantList params{mBatchID, r + 1};
        for (int f = 1; f <= kCatalogueColumns; ++f) {
            QString value = columnOf[f] ? item->text(columnOf[f]) : QString();
            if (f == 1) value.remove(u'\r').remove(u'\n');
            params += value;
        }
        rows.push_back(std::move(params));
    }
    // A scanning workspace (of this program or another) splits and commits the
    // batch along the entries it read when it opened: the catalogue is not
    // rewritten under it. Held here, no workspace opens the batch meanwhile.
    std::shared_ptr<BatchLock> hold;
    if (const QString folder = GetBatchFolder(mBatchID); !folder.isEmpty()) {
        BatchLock::Outcome outcome = BatchLock::Outcome::Failed;
        QString error;
        hold = BatchLock::forWorkspace(folder, &outcome, &error);
        if (outcome == BatchLock::Outcome::InUse) {
            msgBox(QStringLiteral("档案包【") + mBatchID + QStringLiteral("】已在扫描窗口中打开，不能提交目录！请关闭扫描窗口后再提交。"),
                   MsgButtons::Ok, MsgIcon::Critical, kRemind);
            return false;
        }
        // Without the lock a workspace could open the batch meanwhile.
        if (!hold) {
            msgBox(QStringLiteral("档案包【") + mBatchID + QStringLiteral("】无法加锁，不能提交目录：") + error,
                   MsgButtons::Ok, MsgIcon::Critical, kRemind);
            return false;
        }
    }
    if (!CheckConnection()) return false;
    // A failure of the batch row's update, told once the transaction is
    // rolled back: no box stands while this program holds the write lock.
    QString stateError;
    bool changedMeanwhile = false;
    try {
        // A refused write is told once, by the box below with its text.
        FailureReport report;
        // One transaction with the batch's counts and state: a failure (a full
        // disk) leaves the earlier catalogue and the counts that go with it.
        Transaction transaction;
        // Another operator may have committed this batch's catalogue since
        // this window read it: theirs is not written over unseen.
        changedMeanwhile = loadedCatalogue_ &&
                           storedCatalogueText(Conn().Query(kSelectCatalogue, {mBatchID})) != *loadedCatalogue_;
        const QString notFound = QStringLiteral("找不到档案【") + mBatchID + QStringLiteral("】的记录，它可能已被删除");
        if (changedMeanwhile &&
            Conn().Query(QStringLiteral("SELECT 1 FROM T_BatchInfo WHERE BatchID=?"), {mBatchID}).isEmpty()) {
            // Gone with the batch: told as a batch deleted meanwhile.
            changedMeanwhile = false;
            stateError = notFound;
        } else if (!changedMeanwhile) {
            Conn().Execute(QStringLiteral("DELETE FROM T_JNML_Auto WHERE BatchID=?"), {mBatchID});
            for (const auto& params : rows) Conn().Execute(insert, params);
            try {
                // The other program may have deleted the batch while this window
                // was open: no catalogue is stored under a number no batch has.
                if (StoreBatchInfoEx(mBatchID, entries, pages, kStateCatalogued) == 0) stateError = notFound;
            } catch (const DbError& e) {
                stateError = e.text();
            }
            if (stateError.isEmpty()) {
                transaction.Commit();
                return true;
            }
        }
    } catch (const DbError& e) {
        msgBox(QStringLiteral("保存目录时出错：") + e.text(), MsgButtons::Ok, MsgIcon::Critical, kRemind);
        WriteLog(QStringLiteral("CommitIndex :") + e.text(), QStringLiteral("frmZhuLu"));
        return false;
    }
    if (changedMeanwhile) {
        msgBox(QStringLiteral("档案【") + mBatchID +
                   QStringLiteral("】的目录在本窗口打开后已被其他操作员提交，本窗口的目录不能提交！请关闭窗口后重新打开。"),
               MsgButtons::Ok, MsgIcon::Critical, kRemind);
        WriteLog(QStringLiteral("CommitIndex :目录在本窗口打开后已被其他操作员提交：") + mBatchID,
                 QStringLiteral("frmZhuLu"));
        return false;
    }
    // One box: the commit's, with the update's error as its cause.
    FailureReport report;
    ReportBatchUpdateError(stateError);
    msgBox(report.text(QStringLiteral("提交档案【") + mBatchID + QStringLiteral("】失败！")), MsgButtons::Ok, MsgIcon::None,
           kRemind);
    return false;
}

// ---------------------------------------------------------------- renumbering

void frmZhuLu::MoveSelectedItem()
{
    QTreeWidgetItem* selected = selectedRow();
    if (!selected) {
        msgBox(QStringLiteral("请选择移动的目录名称！"), MsgButtons::Ok, MsgIcon::None, kRemind);
        return;
    }
    // A move that changes rows reloads the list from the stored catalogue:
    // rows typed, imported or changed since would go without a word, and so
    // would the edit of a row being edited.
    if ((editing_ || listText() != loadedList_) &&
        msgBox(QStringLiteral("目录列表中有未提交的修改，移动目录后将重新加载已提交的目录，未提交的修改将丢失！是否继续？"),
               MsgButtons::YesNo, MsgIcon::Exclamation, kRemind) != MsgAnswer::Yes)
        return;
    frmMove dialog(this);
    dialog.CurrentJH = selected->text(5);  // the fifth field column
    dialog.mBatchID = mBatchID;
    if (showMoveDialog) showMoveDialog(dialog);
    else dialog.exec();
    if (dialog.IsModify) {
        LoadIndex();
        // The edited row went with the reload: "确定" has no row of its own.
        if (editing_) setEditing(false);
    }
}

}  // namespace kavo
