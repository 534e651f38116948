#pragma once
// Open-file and folder dialogs, the GUID text and the file-name key filter.
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>

class QWidget;

namespace kavo {

// What a dialog asks for. Tests replace the chooser to answer without a window.
struct FileDialogRequest {
    enum Kind { OpenFile, OpenFiles, Folder };
    Kind kind = OpenFile;
    QString title;
    QStringList filters;  // "description (pattern pattern)"
    QString startFolder;
};
using FileChooser = std::function<QStringList(const FileDialogRequest&)>;
// nullptr restores the real dialogs.
void setFileChooser(FileChooser chooser);
// The first dialog of a run opens in the first-use folder; for tests.
void resetDialogFolder();

// Each returns the chosen path(s), empty on cancel. On OK the caller's start
// folder becomes the folder of the chosen file; the first dialog of a run
// ignores it and opens in the first-use folder. The dialogs are Qt's own and
// list files by name only: they never open a listed file (the database among
// them). A start folder that is empty or missing opens the folder of the last
// choice, else the pictures or home folder.
QStringList OpenImageFilesDialog(QString& startFolder);
QString OpenImageFileDialog(QString& startFolder);
QString OpenExcelFileDialog(QString& startFolder);
QString OpenProgramFileDialog(QString& startFolder, const QString& title);
// A folder chooser, opening with startFolder selected when one is given; the
// chosen folder or an empty text.
QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder = QString());

// The path up to and including its last "/"; empty when it has none.
QString GetFileFolder(const QString& path);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
QString GetGUIDString(const QUuid& guid);
// Drops (returns 0 for) the characters a folder name cannot hold, with a notice.
int FilterInvalidFileNameKey(int keyAscii);

}  // namespace kavo
