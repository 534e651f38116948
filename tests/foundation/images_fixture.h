#pragma once
// A batch folder with documents whose page files are real TIFF pages; a
// page's width tells which page it is.
#include "platform/imaging_test_util.h"
#include "support/temp_program_folder.h"

#include "foundation/core/app_context.h"
#include "foundation/core/log.h"
#include "foundation/core/paths.h"
#include "foundation/document/document.h"
#include "platform/imaging/image_control.h"
#include "platform/imaging/image_save.h"

#include <QDir>
#include <QFile>

namespace kavo::test {

class ImagesFixture : public TempProgramFolder {
protected:
    void SetUp() override
    {
        TempProgramFolder::SetUp();
        app().RootPath = path("Batchs/B1");
        QDir().mkpath(app().RootPath);
    }

    // A page of that width (and a height of 40), grey unless depth says otherwise.
    static imaging::Image page(int width, int depth = 8, int height = 40)
    {
        return imaging::Image(imaging::testutil::makePage(width, height, depth, 300));
    }

    // A multi-page TIFF whose pages have the given widths.
    QString multiPageFile(const QString& name, const std::vector<int>& widths, int depth = 8)
    {
        const QString file = path(name);
        for (size_t i = 0; i < widths.size(); ++i) {
            imaging::SaveSettings s;
            s.fileName = file;
            s.format = imaging::SaveCode::FormatTiff;
            s.tiffCompression = imaging::SaveCode::TiffLzw;
            s.appendPage = i > 0;
            EXPECT_EQ(imaging::saveImageFile(page(widths[i], depth), s), 0);
        }
        return file;
    }

    // A saved document whose pages have the given widths; returns page names.
    QStringList makeDocument(const QString& doc, const std::vector<int>& widths)
    {
        Document d;
        EXPECT_TRUE(d.CreateDocument(doc));
        QDir().mkpath(GetDocumentFolder(doc));
        QStringList names;
        for (int w : widths) {
            const QString name = GeneratePageName(GetDocumentFolder(doc));
            imaging::SaveSettings s;
            s.fileName = GetPageImagePath(doc, name);
            s.tiffCompression = imaging::SaveCode::TiffLzw;
            EXPECT_EQ(imaging::saveImageFile(page(w), s), 0);
            EXPECT_TRUE(d.AddPage(name));
            names << name;
        }
        EXPECT_TRUE(d.SaveDocument());
        return names;
    }

    // Widths of the document's pages as Doc.dat lists them (-1 for a missing file).
    static std::vector<int> widthsOf(const QString& doc)
    {
        Document d;
        std::vector<int> out;
        if (!d.LoadDocument(doc)) return out;
        for (int i = 1; i <= d.PageCount(); ++i) {
            const auto f = imaging::testutil::tiffFacts(GetPageImagePath(doc, d.GetPage(i)));
            out.push_back(f.ok ? int(f.width) : -1);
        }
        return out;
    }

    static QString logText() { return readText(dailyLogPath()); }

    imaging::ImageControl img, img2, work;
};

}  // namespace kavo::test
