#pragma once

#include <memory>

class QApplication;
class TFormRjjs;
class TFormcf;
class TFormgl;
class TFormqqjz;
class TFormreg;
class TFormsjhb;
class TMainForm;
class Tfromsetpass;
class TformMain;

// The program's long-lived windows, each made once at start and kept for the whole run.
struct ProgramWindows
{
    std::unique_ptr<TMainForm> MainForm;
    std::unique_ptr<TformMain> formMain;
    std::unique_ptr<TFormRjjs> FormRjjs;
    std::unique_ptr<Tfromsetpass> fromsetpass;
    std::unique_ptr<TFormqqjz> Formqqjz;
    std::unique_ptr<TFormsjhb> Formsjhb;
    std::unique_ptr<TFormcf> Formcf;
    std::unique_ptr<TFormgl> Formgl;
    std::unique_ptr<TFormreg> Formreg;

    ProgramWindows();
    ~ProgramWindows();
    // Deletes the windows, the last made first.
    void Clear();
};

// Style, font, Qt's Chinese translations and locale, the names the desktop knows the program by
// (application name, the class of WM_CLASS; desktop file name, the Wayland app_id), title from
// the program file, and the unattended desktop when asked for. HTTP is made ready by the first
// request.
void PrepareApplication(QApplication& app);
// The windows' icon: the desktop entry's icon from the icon theme, else the one the program
// carries. Set once the login window has been drawn: drawing an SVG loads Qt's SVG plugin.
void SetProgramIcon();

// Creates the windows in start-up order, all hidden. False when another copy of the program
// runs: it has been told, nothing was written or started, and the program is to end.
bool CreateWindows(ProgramWindows& windows);
// The same in parts: the login window (false as above); its Connect (the category file and the
// start-up request); then the others in their order.
bool CreateLoginWindow(ProgramWindows& windows);
void CreateOtherWindows(ProgramWindows& windows);

// The whole run: windows, the login window on the screen, the event loop.
int RunProgram(QApplication& app);
