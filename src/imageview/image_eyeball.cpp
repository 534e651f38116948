/*
 * Hosts the magnifier's imaging control and feeds it either a file's first page or an image handed
 * over in memory, fitting the image whole each time. A failure on either path, whether reported by
 * the control or thrown, ends in a log line under the application title instead of reaching the
 * caller.
 */
#include "imageview/image_eyeball.h"

#include "foundation/core/app_context.h"
#include "foundation/core/log.h"

#include <exception>

namespace kavo {

namespace {

void logFailure(const QString& member, const QString& description)
{
    // The log text reads ImageEyeball.<member>-ImageEyeball-<description>.
    WriteLog(QStringLiteral("ImageEyeball.") + member + QStringLiteral("-ImageEyeball-") + description, app().title);
}

}  // namespace

ImageEyeball::ImageEyeball(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ImageEyeball"));
    Img.setParent(this);
    Img.setObjectName(QStringLiteral("Img"));
    Img.setAcceptDrops(false);
}

void ImageEyeball::resizeEvent(QResizeEvent*) { Img.setGeometry(0, 0, width(), height()); }

void ImageEyeball::ShowEyeBallFromImage(const QString& sFileName)
{
    try {
        // This is set before the file name so that the control reads page 1 of a multi-page file.
        Img.LoadPageNumber = 1;
        Img.setImageFile(sFileName);
        if (Img.ImagError() != imaging::ImagErr::Ok)
            logFailure(QStringLiteral("ShowEyeBallFromImage"), imaging::imagErrorText(Img.ImagError()));
        Img.FitToWindow(2);
    } catch (const std::exception& e) {
        logFailure(QStringLiteral("ShowEyeBallFromImage"), QString::fromStdString(e.what()));
    }
}

void ImageEyeball::ShowEyeBallFromDIB(imaging::Image& lDIB)
{
    try {
        Img.sethDIB(std::move(lDIB));
        // After the move the caller's image is reset to an empty one, so it holds no pixels
        // whatever state the move left it in.
        lDIB = imaging::Image();
        Img.FitToWindow(2);
    } catch (const std::exception& e) {
        logFailure(QStringLiteral("ShowEyeBallFromDIB"), QString::fromStdString(e.what()));
    }
}

}  // namespace kavo
