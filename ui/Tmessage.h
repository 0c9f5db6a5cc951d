#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;

// The news window: the service's news and the moment it was shown, in the bottom-right corner
// of the screen, above other windows. Closing it hides it.
class TFormmessage : public QWidget
{
    Q_OBJECT

public:
    explicit TFormmessage(QWidget* parent = nullptr);

    QPlainTextEdit* sMemo1;
    QLabel* sLabelFX21;
    QLabel* sLabelFX1;

    // Distances from the screen's bottom and right edges, set before the window is shown.
    int bottomOffset = 220;
    int rightOffset = 2;

protected:
    void showEvent(QShowEvent* event) override;
};
