#include "desktoploader.h"

#include "log.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The module carried inside the program.
const char kModuleResource[] = ":/embedded/LIBDIALHOSTDESKTOP.SO";

class NoWindow : public DesktopWindow {
public:
    void SetBaseTitle(const QString &) override {}
    void AppendOutput(const QString &) override {}
    void SetPlayFolder(const QString &) override {}
    void Show(bool) override {}
};

class LoggedBox : public CountdownBox {
public:
    void ShowMessage(const QString &text, int) override { TraceLine(text); }
    bool ReachesWindow() const override { return false; }
};

class NoClipWatch : public ClipWatch {
public:
    void Start(std::function<void(const QString &)>) override {}
    void Stop() override {}
    ClipCommand ShowMenu(const QString &) override { return ClipNone; }
};

class CoreDesktop : public Desktop {
public:
    std::unique_ptr<QCoreApplication> MakeApplication(int &argc, char **argv) override
    {
        return std::make_unique<QCoreApplication>(argc, argv);
    }
    bool OnScreen() const override { return false; }
    std::unique_ptr<DesktopWindow> MakeWindow(const ServerView &, WindowActions) override
    {
        return std::make_unique<NoWindow>();
    }
    std::unique_ptr<CountdownBox> MakeBox(const QString &) override { return std::make_unique<LoggedBox>(); }
    std::unique_ptr<ClipWatch> MakeClipWatch() override { return std::make_unique<NoClipWatch>(); }
    std::unique_ptr<ToolWindow> ShowToolWindow(AsrTestRun &, const QString &) override { return nullptr; }
};

// The module from the program's own copy, through a file in memory: nothing is
// written to the program folder, and the module always matches the program.
Desktop *LoadModule(QString &error)
{
    QFile entry(kModuleResource);
    if (!entry.open(QIODevice::ReadOnly)) {
        error = "the program carries no desktop module";
        return nullptr;
    }
    const QByteArray bytes = entry.readAll();
    const int fd = memfd_create("libdialhostdesktop.so", MFD_CLOEXEC);
    if (fd < 0) {
        error = QString("memfd_create: ") + strerror(errno);
        return nullptr;
    }
    const bool written = write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    void *module = written ? dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    close(fd);
    if (!module) {
        error = written ? QString(dlerror()) : QString("the desktop module could not be written");
        return nullptr;
    }
    // The module stays loaded for the life of the process.
    auto *entryPoint = reinterpret_cast<Desktop *(*)()>(dlsym(module, "DialhostDesktop"));
    if (!entryPoint) {
        error = dlerror();
        return nullptr;
    }
    return entryPoint();
}

} // namespace

bool DesktopWanted(bool testTool, const char *display, const char *waylandDisplay, const char *platform)
{
    if (testTool)
        return true;
    const auto named = [](const char *value) { return value && *value; };
    if (named(platform) && std::strcmp(platform, "offscreen") == 0)
        return false;
    return named(display) || named(waylandDisplay);
}

std::unique_ptr<Desktop> OpenDesktop(bool wanted)
{
    if (wanted) {
        QString error;
        if (Desktop *desktop = LoadModule(error))
            return std::unique_ptr<Desktop>(desktop);
        fprintf(stderr, "dialhost: no windows and no clipboard watch: %s\n", error.toLocal8Bit().constData());
    }
    return std::make_unique<CoreDesktop>();
}
