// The built programs on a data.ini that the earlier system left: every key
// either program reads, names and values in GBK, CRLF line ends. Started,
// their windows opened and closed, and 退出 pressed, they leave the file
// byte for byte as it was; the export names its files by the rule the file
// holds, into the folder it names.
#include "foundation/core/app_context.h"
#include "foundation/database/database.h"
#include "platform/imaging/image.h"
#include "platform/imaging/image_save.h"
#include "support/real_program.h"
#include "support/temp_program_folder.h"
#include "support/visible_bytes.h"

#include "../../bench/sample_pages.h"

#include <QDir>
#include <QFile>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kavo::test {
namespace {

// "成果": the output folder's name, in GBK.
const QByteArray kOutputFolderGbk = "\xB3\xC9\xB9\xFB";

// Every key of data.ini that the two programs read, with the values an
// operator of the earlier system leaves there: Chinese texts in GBK.
QByteArray earlierDataIni(const QString& programFolder)
{
    const QByteArrayList lines = {
        "; Kavo \xC9\xE8\xD6\xC3",  // "; Kavo 设置"
        "[ScanView]",
        "PingBanScannerName=\xD7\xCF\xB9\xE2 \xC6\xBD\xB0\xE5\xC9\xA8\xC3\xE8\xD2\xC7",    // 紫光 平板扫描仪
        "GaoSuScannerName=\xB8\xBB\xCA\xBF\xCD\xA8 \xB8\xDF\xCB\xD9\xC9\xA8\xC3\xE8\xD2\xC7",  // 富士通 高速扫描仪
        "Pixel=300",
        "Resolution=1",
        "Duplex=2",
        "ShowScanner=0",
        "DelBlankPage=1",
        "BackClear=1",
        "AutoDeskew=0",
        "ModifyPageExe=C:\\Program Files\\\xBB\xAD\xCD\xBC\\mspaint.exe",  // ...\画图\...
        "[kuaijiejian]",
        "KJJ_MovePage=M", "KJJ_PrePage=,", "KJJ_NextPage=.", "KJJ_Left90=Q", "KJJ_Right90=W", "KJJ_Rotate180=E",
        "KJJ_1Rotate=R", "KJJ_Rotate1=T", "KJJ_BackClear=Z", "KJJ_Despeckle=X", "KJJ_AutoDeskew=C",
        "KJJ_BlobRemoval=V", "KJJ_AddBrightness=B", "KJJ_Background=A", "KJJ_BackgroundAuto=D", "KJJ_Font=F",
        "KJJ_Resize=J", "KJJ_ResizeA4=K", "KJJ_ResizeA3=Y", "KJJ_ConverToBW=N", "KJJ_ImageEdit=P", "KJJ_Cancle=H",
        "KJJ_Insert=I", "KJJ_Edit=E", "KJJ_Move=M", "KJJ_Delete=D", "KJJ_Commit=C", "KJJ_Add=A",
        "[ScanMain]",
        "OpenPath=D:\\\xC9\xA8\xC3\xE8\\\xB5\xBC\xC8\xEB",  // D:\扫描\导入
        "[Local]",
        "BlobRemoval=2",
        "[Setting]",
        "PerName=\xD5\xC5\xC8\xFD",  // 张三
        "SavePath=" + QFile::encodeName(programFolder) + "/" + kOutputFolderGbk + "/",
        "PagesInMemory=16",
        "[Commit]",
        "SaveFileType=0",
        "IsMutiPage=False",
        "CompressionType=0",
        "CompressionRatios=1",
        // 档案名称 + 档案（件）名称
        "ReNameFormat=\xB5\xB5\xB0\xB8\xC3\xFB\xB3\xC6 + \xB5\xB5\xB0\xB8\xA3\xA8\xBC\xFE\xA3\xA9\xC3\xFB\xB3\xC6",
        "ReNameSp1=\xA1\xAA",  // —
        "ReNameSp2=-",
        "LiuShuiHao=3",
        "IsCreateDocFolder=False",
        "IsCreateBatchFolder=False",
    };
    return lines.join("\r\n") + "\r\n";
}

class EarlierSettings : public TempProgramFolder {
protected:
    void SetUp() override
    {
        TempProgramFolder::SetUp();
        CloseConnection();
        ini = earlierDataIni(dir.path());
        QFile f(path(QStringLiteral("data.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(ini), ini.size());
    }
    void TearDown() override
    {
        CloseConnection();
        TempProgramFolder::TearDown();
    }

    // A batch in `state` whose one entry D01 holds one typed page; the
    // connection is closed again for the program.
    void addBatch(const QString& id, const QString& state, const QString& created)
    {
        ASSERT_TRUE(CheckConnection());
        Conn().Execute(QStringLiteral("INSERT INTO T_BatchInfo(BatchID,BatchState,JS,PaperNum,CreateDate) VALUES(?,?,1,1,?)"),
                       {id, state, created});
        Conn().Execute(QStringLiteral("INSERT INTO T_JNML_Auto(BatchID,XH,Field1,Field2) VALUES(?,1,'D01','1')"), {id});
        const QString folder = path(QStringLiteral("Batchs/")) + id + QStringLiteral("/D01");
        ASSERT_TRUE(QDir().mkpath(folder));
        imaging::Image page(bench::textPage(7));
        imaging::SaveSettings s;
        s.fileName = folder + QStringLiteral("/P1.tif");
        s.format = imaging::SaveCode::FormatTiffBitonal;
        s.tiffCompression = imaging::SaveCode::TiffG4;
        ASSERT_EQ(imaging::saveImageFile(page, s), 0);
        ASSERT_TRUE(writeText(folder + QStringLiteral("/Doc.dat"), QStringLiteral("P1$")));
        CloseConnection();
    }

    QByteArray storedIni() const
    {
        QFile f(path(QStringLiteral("data.ini")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no data.ini>");
    }

    // The commands in order, each with the answer it must get.
    static void drive(RealProgram& program, const QList<QPair<QString, QString>>& steps)
    {
        for (const auto& [command, answer] : steps)
            ASSERT_EQ(program.command(command), answer) << program.why().toStdString();
    }

    QByteArray ini;
};

TEST_F(EarlierSettings, ExportToolOpenedAndClosedLeavesTheFileAsItWas)
{
    RealProgram orvend(QStringLiteral("Orvend"), dir.path());
    ASSERT_TRUE(orvend.start()) << orvend.why().toStdString();
    drive(orvend, {{"wait frmMain", "shown frmMain"}, {"click btnExit", "clicked btnExit"}});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(orvend.ended()) << orvend.why().toStdString();
    EXPECT_EQ(visibleBytes(storedIni()), visibleBytes(ini));
}

// The main program reads its keys when its windows open: the scanning
// workspace (ScanView, kuaijiejian, ScanMain) and the catalogue window.
TEST_F(EarlierSettings, MainProgramWithItsWindowsOpenedAndClosedLeavesTheFileAsItWas)
{
    addBatch(QStringLiteral("A-1"), kStateCatalogued, QStringLiteral("2026-03-02 08:00:00"));
    RealProgram kavo(QStringLiteral("Kavo"), dir.path());
    ASSERT_TRUE(kavo.start()) << kavo.why().toStdString();
    drive(kavo, {
                    {"wait frmMain", "shown frmMain"},
                    {"row lstBatchView 0", "row 0"},
                    {"click cmdScan", "clicked cmdScan"},
                    {"wait FrmScanMain", "shown FrmScanMain"},
                    {"click Exit", "clicked Exit"},
                    {"gone FrmScanMain", "gone FrmScanMain"},
                    {"row lstBatchView 0", "row 0"},
                    {"click btnEditJLML", "clicked btnEditJLML"},
                    {"box ok", "box 如果已扫描档案并且已拆件，插入或删除目录会存在丢页的可能！"},
                    {"wait frmZhuLu", "shown frmZhuLu"},
                    {"click btnCancle", "clicked btnCancle"},
                    {"gone frmZhuLu", "gone frmZhuLu"},
                    {"click btnExit", "clicked btnExit"},
                });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(kavo.ended()) << kavo.why().toStdString();
    EXPECT_EQ(visibleBytes(storedIni()), visibleBytes(ini));
}

// Two batches with an entry of the same name, exported into one folder: the
// rule puts each batch's number into its file names, so neither file takes
// the other's place.
TEST_F(EarlierSettings, ExportNamesItsFilesByTheRuleTheFileHolds)
{
    addBatch(QStringLiteral("A-1"), kStateScanned, QStringLiteral("2026-03-02 08:00:00"));
    addBatch(QStringLiteral("A-2"), kStateScanned, QStringLiteral("2026-03-02 09:00:00"));
    const QString out = path(QStringLiteral("成果"));
    ASSERT_TRUE(QDir().mkpath(out));

    RealProgram orvend(QStringLiteral("Orvend"), dir.path());
    ASSERT_TRUE(orvend.start()) << orvend.why().toStdString();
    drive(orvend, {
                      {"wait frmMain", "shown frmMain"},
                      {"click btnRun", "clicked btnRun"},
                      {"line listProcessLog  没有扫描完成的档案！", "line  没有扫描完成的档案！"},
                      {"click btnExit", "clicked btnExit"},
                  });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(orvend.ended()) << orvend.why().toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral("A-1—D01001.tif"), QStringLiteral("A-2—D01001.tif")}));
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.tif")}, QDir::Files), QStringList());
    EXPECT_EQ(visibleBytes(storedIni()), visibleBytes(ini));
}

}  // namespace
}  // namespace kavo::test
