// Open-file dialogs (through a scripted chooser), GUID text, key filter.
#include "foundation/widgets/file_dialogs.h"
#include "support/temp_program_folder.h"

namespace kavo {
namespace {

// Fixture that swaps the file chooser for a lambda, so no window opens. The lambda records each
// request it gets and returns `answer` as the user's pick.
class FileDialogs : public test::TempProgramFolder {
protected:
    void SetUp() override
    {
        TempProgramFolder::SetUp();
        resetDialogFolder();
        setFileChooser([this](const FileDialogRequest& r) {
            requests.append(r);
            return answer;
        });
    }
    void TearDown() override
    {
        // Cleared before the base teardown, because the lambda captures `this` and must not be
        // called once the fixture is gone.
        setFileChooser(nullptr);
        TempProgramFolder::TearDown();
    }
    // Filled in call order: requests[0] is the first dialog of the test, requests[1] the second.
    QList<FileDialogRequest> requests;
    // An empty list is what the chooser returns for a cancelled dialog.
    QStringList answer;
};

TEST_F(FileDialogs, FirstDialogOpensInTheFirstUseFolderLaterOnesWhereTheCallerSays)
{
    QString start = QStringLiteral("/somewhere");
    answer = {QStringLiteral("/data/scans/a.tif"), QStringLiteral("/data/scans/b.tif"), QStringLiteral("/data/scans/c.tif")};
    EXPECT_EQ(OpenImageFilesDialog(start), answer);
    EXPECT_EQ(requests[0].startFolder, app().programFolder + QStringLiteral("/../../../../../../Common/Images/"));
    EXPECT_EQ(requests[0].kind, FileDialogRequest::OpenFiles);
    EXPECT_EQ(requests[0].title, QStringLiteral("打开图像文件"));
    EXPECT_EQ(start, QStringLiteral("/data/scans/"));

    answer = {QStringLiteral("/x/book.xlsx")};
    EXPECT_EQ(OpenExcelFileDialog(start), QStringLiteral("/x/book.xlsx"));
    // The second dialog opens in the folder that the first pick wrote into `start`.
    EXPECT_EQ(requests[1].startFolder, QStringLiteral("/data/scans/"));
    EXPECT_EQ(requests[1].title, QStringLiteral("打开Excel文件"));

    answer.clear();  // cancel: empty, start folder unchanged
    EXPECT_EQ(OpenImageFileDialog(start), QString());
    EXPECT_EQ(start, QStringLiteral("/x/"));
}

TEST_F(FileDialogs, GuidAndKeyFilter)
{
    EXPECT_EQ(GetGUIDString(QUuid()), QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
    // The text comes back in upper-case hex, inside braces.
    EXPECT_EQ(GetGUIDString(QUuid(QStringLiteral("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}"))),
              QStringLiteral("{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}"));

    EXPECT_EQ(FilterInvalidFileNameKey('~'), '~');
    EXPECT_EQ(FilterInvalidFileNameKey('A'), 'A');
    EXPECT_TRUE(boxes->shown.isEmpty());
    // One Ok answer is queued for each of the nine refused characters, since each refusal shows
    // its own box.
    boxes->answers.assign(9, MsgAnswer::Ok);
    for (char c : QByteArray("*:\\/\"<>|?")) EXPECT_EQ(FilterInvalidFileNameKey(c), 0) << c;
    ASSERT_EQ(boxes->shown.size(), 9);
    EXPECT_TRUE(boxes->shown[0].text.startsWith(QStringLiteral("不能输入特殊字符：\r\n")));
    EXPECT_EQ(boxes->shown[0].icon, MsgIcon::Information);
    EXPECT_EQ(boxes->shown[0].title, app().title);
}

}  // namespace
}  // namespace kavo
