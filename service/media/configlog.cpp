/*
 * Dumps the settings table as text and replaces the log at the given path, returning false when
 * the file can't be opened or committed.
 */
#include "configlog.h"

#include "codepage.h"
#include "configkeys.h"
#include "settingstable.h"

#include <QSaveFile>

namespace {

bool WriteAnsiFile(const QString &path, const QString &text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The write result needs no check: after a failed write commit() returns false and the old
    // file stays.
    file.write(ToAnsi(text));
    return file.commit();
}

} // namespace

bool WriteConfigLog(const QString &path)
{
    QString text;
    for (const auto &[key, value] : SettingsForLog(SettingsTable()))
        text += key + "=" + value + "\r\n";
    return WriteAnsiFile(path, text);
}
