#pragma once

#include <QWidget>

class QGroupBox;
class QPlainTextEdit;

// The introduction window: a fixed text about the program and how to choose keywords. The text
// can be edited while the window is open; nothing reads it.
class TFormRjjs final : public QWidget
{
    Q_OBJECT

public:
    explicit TFormRjjs(QWidget* parent = nullptr);

    // Shows the window, or brings it to the front when it is already open.
    void Open();

    QGroupBox* sGroupBox1;
    QPlainTextEdit* sMemo1;

    static QString IntroductionText();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_placed = false;
};
