#include "folders.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>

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
    static const QString folder =
        WithSlash(QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath());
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
