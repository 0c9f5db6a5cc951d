#pragma once

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;

// What the account windows share: a fixed frame with only the close box, always on top, centred
// on the screen, created once and only hidden when closed. Closing the reset or sign-up window
// brings back the login window.
class AccountWindow : public QWidget
{
    Q_OBJECT

public:
    // `loginWindow` is shown again whenever this window closes (may be null).
    void SetLoginWindow(QWidget* loginWindow) { m_loginWindow = loginWindow; }

protected:
    AccountWindow(const QString& caption, int width, int height, QWidget* parent);

    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // Controls placed at left, top, width within the window, with the height every account window
    // gives them, named as the layout names them.
    QLabel* AddLabel(const char* name, const QString& text, int left, int top, int width);
    QLineEdit* AddEdit(const char* name, int maxLength, int left, int top, int width);
    // The security questions, the first one selected. The box takes typing, but only a listed
    // question counts (SelectedQuestion).
    QComboBox* AddQuestionBox(const char* name, int left, int top, int width);
    // The question whose entry is selected; empty when the user typed text that picks none.
    static QString SelectedQuestion(const QComboBox* box);

private:
    QPointer<QWidget> m_loginWindow;
};
