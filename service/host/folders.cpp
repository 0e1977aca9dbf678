#include "folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString WithSlash(QString folder)
{
    if (!folder.endsWith('/'))
        folder += '/';
    return folder;
}

QString XdgFolder(const char *variable, const char *fallbackUnderHome)
{
    const char *value = std::getenv(variable);
    if (value && *value == '/')
        return WithSlash(QString::fromLocal8Bit(value));
    return WithSlash(QDir::homePath() + '/' + fallbackUnderHome);
}

} // namespace

QString ProgramFolder()
{
    // Taken from the kernel's link, so neither the working directory nor argv[0] matters; worked
    // out once.
    static const QString folder =
        WithSlash(QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath());
    return folder;
}

QString DataFolder()
{
    static const QString folder = [] {
        const QString program = ProgramFolder();
        if (access(QFile::encodeName(program).constData(), W_OK) == 0)
            return program;
        const QString data = LocalAppData() + "dialhost/";
        QDir().mkpath(data);
        return data;
    }();
    return folder;
}

QString LocalAppData()
{
    return XdgFolder("XDG_DATA_HOME", ".local/share");
}

QString RoamingAppData()
{
    return XdgFolder("XDG_CONFIG_HOME", ".config");
}

void ChooseRuntimeFolder()
{
    const char *given = std::getenv("XDG_RUNTIME_DIR");
    if (given && *given == '/')
        return;
    const char *tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/runtime-" + std::to_string(getuid());
    // Fails when the folder exists already, which is fine: the checks below decide.
    mkdir(folder.c_str(), 0700);
    struct stat st{};
    // lstat does not follow links, so a symbolic link of this name is refused even when it leads
    // to the user's own folder.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return; // not ours: leave the variable unset
    if ((st.st_mode & 0777) != 0700 && chmod(folder.c_str(), 0700) != 0)
        return;
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

void *OpenProgramLibrary(const char *name, QString &error)
{
    const QByteArray path = QFile::encodeName(ProgramFolder() + name);
    void *handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    // error is left untouched on success.
    if (!handle)
        error = QString::fromLocal8Bit(dlerror());
    return handle;
}
