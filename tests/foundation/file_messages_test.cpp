// The file routines' boxes name what went wrong in Chinese, with the system's
// own words in brackets.
#include "foundation/core/files.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

namespace kavo {
namespace {

// Uses the base fixture's temporary program folder and its `boxes` stub, which records each box
// shown and answers from a queue.
class FileMessages : public test::TempProgramFolder {};

TEST_F(FileMessages, FailuresAreNamedInChinese)
{
    // Because afile is a plain file, creating afile/sub/ must fail: one part of that path is not a
    // folder.
    ASSERT_TRUE(writeText(path(QStringLiteral("afile")), QStringLiteral("x")));
    const QString missing = path(QStringLiteral("missing"));
    struct Case {
        const char* name;
        std::function<bool()> run;
        QString text;
    };
    // Each case pairs a failing call with its whole expected box text. The system's own message
    // goes in brackets, and paths follow after '\r'.
    const Case cases[] = {
        {"a folder below a file", [&] { return CreateFolderPath(path(QStringLiteral("afile/sub/"))); },
         QStringLiteral("创建文件夹失败： 路径中有一部分不是文件夹（Not a directory）")},
        {"deleting a missing file", [&] { return FileDelete(missing, true); },
         QStringLiteral("文件或文件夹不存在（No such file or directory）\r") + missing},
        {"copying a missing folder", [&] { return FolderCopy(missing, path(QStringLiteral("copy"))); },
         QStringLiteral("路径不存在\r") + missing + u'\r' + path(QStringLiteral("copy"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before each case so the size check counts only this case's box. The single Ok
        // answer goes to that box.
        boxes->shown.clear();
        boxes->answers = {MsgAnswer::Ok};
        EXPECT_FALSE(c.run());
        ASSERT_EQ(boxes->shown.size(), 1);
        EXPECT_EQ(boxes->shown[0].text, c.text);
    }
}

}  // namespace
}  // namespace kavo
