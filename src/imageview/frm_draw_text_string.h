#pragma once
// frmDrawTextString: asks for the text and size of a text stamp. The caller
// shows it modally and reads TextString, TextSize and IsOK afterwards.
#include <QDialog>

#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kavo {

class frmDrawTextString : public QDialog {
    Q_OBJECT
public:
    explicit frmDrawTextString(QWidget* parent = nullptr);

    QString TextString;
    int16_t TextSize = 0;
    bool IsOK = false;

    QLabel* Label1 = nullptr;
    QLineEdit* txtString = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* txtSize = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    void cmdOK_Click();
    void cmdCancel_Click();
};

}  // namespace kavo
