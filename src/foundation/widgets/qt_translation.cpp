/*
 * Loads Qt's Chinese catalogue from Qt's translations folder and installs it on the application. A
 * function-local static owner holds the installed translator, so a second install does nothing and
 * removal uninstalls it and frees it.
 */
#include "foundation/widgets/qt_translation.h"

#include "foundation/core/app_context.h"
#include "foundation/core/log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace kavo {
namespace {

std::unique_ptr<QTranslator>& installed()
{
    // Owns the translator while it is installed; empty means none is installed.
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

}  // namespace

bool installQtTranslation()
{
    if (installed()) return true;
    auto translator = std::make_unique<QTranslator>();
    // qt_zh_CN names the catalogues of the Qt modules (qtbase_zh_CN, ...).
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qt_zh_CN"), folder)) {
        WriteLog(QStringLiteral("installQtTranslation-找不到Qt的中文翻译：") + folder, app().title);
        return false;
    }
    QCoreApplication::installTranslator(translator.get());
    // Ownership moves here only after a successful load, so on failure the local translator is
    // freed and the next call tries again.
    installed() = std::move(translator);
    return true;
}

void removeQtTranslation()
{
    if (!installed()) return;
    QCoreApplication::removeTranslator(installed().get());
    installed().reset();
}

}  // namespace kavo
