/*
 * Turns the softphone's small settings file into an ordered list of key and value pairs and back.
 * Callers load it, change a value with Set and save the whole list, so keys they don't know
 * survive; comments and blank lines do not.
 */
#include "sipagentini.h"

#include "codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

SipAgentIni SipAgentIni::Parse(const QByteArray &bytes)
{
    SipAgentIni ini;
    for (const QString &line : FromAnsi(bytes).split("\r\n")) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const int first = line.indexOf('=');
        if (first < 0)
            continue;
        const QString key = line.left(first);
        const int second = line.indexOf('=', first + 1);
        // In "Port=6010=x" the signs stand at 4 and 9, so 4 characters from position 5 give
        // "6010". Without a second sign, -1 takes the rest.
        const QString value = line.mid(first + 1, second < 0 ? -1 : second - first - 1);
        bool known = false;
        for (const auto &entry : ini.entries)
            known = known || entry.first == key;
        if (!known)
            ini.entries.append({key, value});
    }
    return ini;
}

QByteArray SipAgentIni::Format() const
{
    QStringList lines;
    for (const auto &entry : entries)
        lines << entry.first + '=' + entry.second;
    return ToAnsi(lines.join("\r\n"));
}

QString SipAgentIni::PathFor(const QString &baseFolder, int instanceIndex)
{
    return baseFolder + "config/sipagent" + QString::number(instanceIndex) + ".ini";
}

SipAgentIni SipAgentIni::Load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return Parse(file.readAll());
}

bool SipAgentIni::Save(const QString &path) const
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile replaces the old file only on commit, so a failed write leaves it intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(Format());
    return file.commit();
}

QString SipAgentIni::Value(const QString &key) const
{
    for (const auto &entry : entries)
        if (entry.first == key)
            return entry.second;
    return {};
}

void SipAgentIni::Set(const QString &key, const QString &value)
{
    for (auto &entry : entries)
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    entries.append({key, value});
}

int SipAgentIni::Port() const
{
    bool ok = false;
    const int port = Value("Port").toInt(&ok);
    // A missing or non-numeric entry gives 5060; a number is returned without a range check.
    return ok ? port : kDefaultPort;
}
