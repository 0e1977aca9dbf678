// desktop.h - the service's desktop side as the rest of the service reaches it:
// the application object, the service window, the operator's message box, the
// clipboard watch with its menu, and the recognition test window. The widgets
// behind it live in a module of their own (libdialhostdesktop.so, carried inside
// the program and loaded from memory), opened only where a display is reached or
// the test tool runs: a service without a display maps no graphics library and
// runs on a plain core application, its desktop side doing nothing.
#pragma once
#include "clipwatch.h"
#include "countdownbox.h"

#include <QChar>
#include <QString>

#include <functional>
#include <memory>

class AsrTestRun;
class QCoreApplication;
class ServerView;

// What the window's buttons and keys ask for.
struct WindowActions {
    std::function<void(int index)> optionClicked;
    std::function<void(int row)> serialClicked;
    std::function<void(const QString &number)> dialClicked;
    std::function<void()> answerClicked;
    std::function<void()> hangUpClicked;
    std::function<void(bool speaker, int step)> volumeStepped;
    std::function<void()> debugModeClicked;
    std::function<void()> openFolderClicked;
    std::function<void(const QString &file, bool online)> playClicked;
    std::function<void()> stopPlayClicked;
    std::function<void()> testPlayClicked;
    std::function<void()> scanClicked;
    std::function<void(QChar key)> keyPressed; // the keypad
};

// The service window (hidden unless asked for) and its output box.
class DesktopWindow {
public:
    virtual ~DesktopWindow() = default;
    virtual void SetBaseTitle(const QString &title) = 0;
    virtual void AppendOutput(const QString &text) = 0;
    virtual void SetPlayFolder(const QString &folder) = 0;
    virtual void Show(bool shown) = 0;
};

// The recognition test window.
class ToolWindow {
public:
    virtual ~ToolWindow() = default;
    virtual void Close() = 0;
};

class Desktop {
public:
    virtual ~Desktop() = default;
    virtual std::unique_ptr<QCoreApplication> MakeApplication(int &argc, char **argv) = 0;
    // Whether windows reach a screen (false: no display, or Qt's offscreen platform).
    virtual bool OnScreen() const = 0;
    virtual std::unique_ptr<DesktopWindow> MakeWindow(const ServerView &view, WindowActions actions) = 0;
    virtual std::unique_ptr<CountdownBox> MakeBox(const QString &caption) = 0;
    virtual std::unique_ptr<ClipWatch> MakeClipWatch() = 0;
    // Shows the test window on run, loaded with testFile; the process ends when it closes.
    virtual std::unique_ptr<ToolWindow> ShowToolWindow(AsrTestRun &run, const QString &testFile) = 0;
};

// The module's entry: a new desktop side on the widgets.
extern "C" Desktop *DialhostDesktop();
