// The desktop side on the widgets: the entry of libdialhostdesktop.so.
#include "clipboardwatcher.h"
#include "clipmenu.h"
#include "desktop.h"
#include "fserver2.h"
#include "keypad.h"
#include "messagebox.h"
#include "serverwindow.h"

#include <QApplication>

namespace {

class WidgetWindow : public DesktopWindow {
public:
    WidgetWindow(const ServerView &view, WindowActions actions) : window(view), actions(std::move(actions))
    {
        const WindowActions &a = this->actions;
        QObject::connect(&window, &ServerWindow::optionClicked, a.optionClicked);
        QObject::connect(&window, &ServerWindow::serialClicked, a.serialClicked);
        QObject::connect(&window, &ServerWindow::dialClicked, a.dialClicked);
        QObject::connect(&window, &ServerWindow::answerClicked, a.answerClicked);
        QObject::connect(&window, &ServerWindow::hangUpClicked, a.hangUpClicked);
        QObject::connect(&window, &ServerWindow::volumeStepped, a.volumeStepped);
        QObject::connect(&window, &ServerWindow::debugModeClicked, a.debugModeClicked);
        QObject::connect(&window, &ServerWindow::openFolderClicked, a.openFolderClicked);
        QObject::connect(&window, &ServerWindow::playClicked, a.playClicked);
        QObject::connect(&window, &ServerWindow::stopPlayClicked, a.stopPlayClicked);
        QObject::connect(&window, &ServerWindow::testPlayClicked, a.testPlayClicked);
        QObject::connect(&window, &ServerWindow::scanClicked, a.scanClicked);
        QObject::connect(&window.Keypad(), &FNumber::keyPressed, a.keyPressed);
    }

    void SetBaseTitle(const QString &title) override { window.SetBaseTitle(title); }
    void AppendOutput(const QString &text) override { window.AppendOutput(text); }
    void SetPlayFolder(const QString &folder) override { window.SetPlayFolder(folder); }
    void Show(bool shown) override { window.setVisible(shown); }

private:
    ServerWindow window;
    const WindowActions actions;
};

class SystemClipWatch : public ClipWatch {
public:
    void Start(std::function<void(const QString &number)> picked) override
    {
        watcher = std::make_unique<cClipBoard>();
        QObject::connect(watcher.get(), &cClipBoard::OnShowMenu, std::move(picked));
        watcher->Init();
    }

    void Stop() override
    {
        if (watcher)
            watcher->ShutDown();
        watcher.reset();
    }

    ClipCommand ShowMenu(const QString &number) override { return menu.Show(number); }

private:
    std::unique_ptr<cClipBoard> watcher;
    ClipMenu menu;
};

class TestToolWindow : public ToolWindow {
public:
    TestToolWindow(AsrTestRun &run, const QString &testFile) : window(run)
    {
        QApplication::setQuitOnLastWindowClosed(true);
        window.Load(testFile);
    }
    void Close() override { window.close(); }

private:
    FServer2 window;
};

class WidgetDesktop : public Desktop {
public:
    std::unique_ptr<QCoreApplication> MakeApplication(int &argc, char **argv) override
    {
        auto app = std::make_unique<QApplication>(argc, argv);
        app->setQuitOnLastWindowClosed(false);
        return app;
    }
    bool OnScreen() const override { return QGuiApplication::platformName() != QLatin1String("offscreen"); }
    std::unique_ptr<DesktopWindow> MakeWindow(const ServerView &view, WindowActions actions) override
    {
        return std::make_unique<WidgetWindow>(view, std::move(actions));
    }
    std::unique_ptr<CountdownBox> MakeBox(const QString &caption) override
    {
        return std::make_unique<OperatorBox>(caption);
    }
    std::unique_ptr<ClipWatch> MakeClipWatch() override { return std::make_unique<SystemClipWatch>(); }
    std::unique_ptr<ToolWindow> ShowToolWindow(AsrTestRun &run, const QString &testFile) override
    {
        return std::make_unique<TestToolWindow>(run, testFile);
    }
};

} // namespace

extern "C" Desktop *DialhostDesktop()
{
    return new WidgetDesktop;
}
