#include "support/operator_screens.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

namespace kavo::test {

namespace {

const char* const kScreenVariable = "KAVO_TEST_SCREEN";
const char* const kShotsVariable = "KAVO_SHOTS";

QString sizeText(QSize s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()); }

// The part of the window in which `c` shows: every ancestor clips it.
QRect visibleArea(const QWidget& c, const QWidget& window)
{
    QRect area(c.mapTo(&window, QPoint(0, 0)), c.size());
    for (const QWidget* p = c.parentWidget(); p && p != &window; p = p->parentWidget())
        area &= QRect(p->mapTo(&window, QPoint(0, 0)), p->size());
    return area & window.rect();
}

void expectReachable(QWidget& c, QWidget& window, const QString& name)
{
    for (QWidget* p = c.parentWidget(); p && p != &window; p = p->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(p)) {
            scroll->ensureWidgetVisible(&c, 0, 0);
            QApplication::processEvents();
        }
    }
    const QRect inWindow(c.mapTo(&window, QPoint(0, 0)), c.size());
    EXPECT_EQ(visibleArea(c, window), inWindow)
        << name.toStdString() << " of " << window.objectName().toStdString() << " is cut off";
    EXPECT_TRUE(window.screen()->availableGeometry().contains(QRect(c.mapToGlobal(QPoint(0, 0)), c.size())))
        << name.toStdString() << " of " << window.objectName().toStdString() << " is off the screen";
}

}  // namespace

QList<QSize> operatorScreens() { return {QSize(1024, 768), QSize(1366, 768), QSize(1920, 1080)}; }

bool onOperatorScreen()
{
    if (qEnvironmentVariableIsSet(kScreenVariable)) {
        const QSize screen = QGuiApplication::primaryScreen()->size();
        EXPECT_EQ(sizeText(screen), qEnvironmentVariable(kScreenVariable));
        return true;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name());
    QTemporaryDir dir;
    for (const QSize size : operatorScreens()) {
        const QString config = dir.filePath(sizeText(size) + QStringLiteral(".json"));
        QFile file(config);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral(R"({"screens":[{"name":"operator","x":0,"y":0,"width":%1,"height":%2,)"
                                  R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})")
                       .arg(size.width())
                       .arg(size.height())
                       .toUtf8());
        file.close();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
        env.insert(QString::fromLatin1(kScreenVariable), sizeText(size));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {filter});
        const bool finished = child.waitForFinished(100000);
        const QString output = QString::fromLocal8Bit(child.readAll());
        const bool passed = finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                            output.contains(QStringLiteral("[  PASSED  ] 1 test."));
        EXPECT_TRUE(passed) << "on a " << sizeText(size).toStdString() << " screen:\n" << output.toStdString();
    }
    return false;
}

void expectInsideScreen(QWidget& window)
{
    window.show();
    QApplication::processEvents();
    const QRect screen = window.screen()->availableGeometry();
    if (qEnvironmentVariableIsSet(kShotsVariable))
        window.grab().save(QStringLiteral("%1/%2-%3.png")
                               .arg(qEnvironmentVariable(kShotsVariable), window.objectName(),
                                    qEnvironmentVariable(kScreenVariable)));
    EXPECT_TRUE(screen.contains(window.frameGeometry()))
        << window.objectName().toStdString() << " at " << window.frameGeometry().x() << ","
        << window.frameGeometry().y() << " " << window.frameGeometry().width() << "x"
        << window.frameGeometry().height() << " on a screen of " << screen.width() << "x" << screen.height();
    for (QWidget* c : window.findChildren<QWidget*>()) {
        if (c->objectName().isEmpty() || !c->isVisibleTo(&window)) continue;
        if (qobject_cast<QAbstractButton*>(c) || qobject_cast<QLineEdit*>(c) || qobject_cast<QComboBox*>(c) ||
            qobject_cast<QAbstractSpinBox*>(c))
            expectReachable(*c, window, c->objectName());
    }
    for (QToolBar* bar : window.findChildren<QToolBar*>()) {
        if (!bar->isVisibleTo(&window)) continue;
        for (QAction* a : bar->actions()) {
            if (a->objectName().isEmpty() || !a->isVisible()) continue;
            QWidget* b = bar->widgetForAction(a);
            EXPECT_TRUE(b && b->isVisible()) << a->objectName().toStdString() << " is not on its toolbar";
            if (b && b->isVisible()) expectReachable(*b, window, a->objectName());
        }
    }
}

void expectColumnsWhole(QAbstractItemView& list, const QList<int>& columns)
{
    QApplication::processEvents();
    QHeaderView* header = nullptr;
    if (auto* table = qobject_cast<QTableView*>(&list)) header = table->horizontalHeader();
    if (auto* tree = qobject_cast<QTreeView*>(&list)) header = tree->header();
    ASSERT_NE(header, nullptr) << list.objectName().toStdString() << " has no header";
    const QAbstractItemModel* model = list.model();
    ASSERT_NE(model, nullptr);
    QList<int> looked = columns;
    if (looked.isEmpty())
        for (int c = 0; c < header->count(); ++c)
            if (!header->isSectionHidden(c)) looked << c;
    const int width = list.viewport()->width();
    for (int c : looked) {
        const std::string name =
            list.objectName().toStdString() + " column \"" + model->headerData(c, Qt::Horizontal).toString().toStdString() + '"';
        ASSERT_FALSE(header->isSectionHidden(c)) << name << " is hidden";
        const int size = header->sectionSize(c);
        EXPECT_GE(size, header->sectionSizeHint(c)) << name << " cuts its header";
        EXPECT_GE(size, list.sizeHintForColumn(c)) << name << " cuts its texts";
        const int left = header->sectionViewportPosition(c);
        EXPECT_TRUE(left >= 0 && left + size <= width)
            << name << " lies at " << left << ".." << left + size << " of a list " << width << " wide";
    }
}

}  // namespace kavo::test
