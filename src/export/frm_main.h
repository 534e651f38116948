#pragma once
// The window of the export tool.
#include <QWidget>

namespace kavo::orvend {

class frmMain : public QWidget {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
};

}  // namespace kavo::orvend
