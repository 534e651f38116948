#pragma once
// The batch list window, main window of the main program.
#include <QWidget>

namespace kavo {

class frmMain : public QWidget {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
};

}  // namespace kavo
