/*
 * Writes the settings log and keeps one phone number in a small file that can be saved, read back
 * and deleted. Both writers go through WriteAnsiFile, which replaces the target only on commit.
 */
#include "sidelogs.h"

#include "codepage.h"
#include "configkeys.h"
#include "folders.h"
#include "settingstable.h"

#include <QFile>
#include <QSaveFile>

namespace {

bool WriteAnsiFile(const QString &path, const QString &text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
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

QString LastCallFilePath()
{
    return ProgramFolder() + "last_call_id.txt";
}

void SaveLastCallNumber(const QString &number)
{
    WriteAnsiFile(LastCallFilePath(), number + "\r\n");
}

QString ReadLastCallNumber()
{
    QFile file(LastCallFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = FromAnsi(file.readAll());
    // NULs go before trimming, because trimmed() does not strip them and a trailing one would
    // shield the whitespace before it.
    text.remove(QChar(0));
    text = text.trimmed();
    // Trimming clears only the ends; breaks inside go here, so "12\r\n34" reads as "1234".
    text.remove('\r');
    text.remove('\n');
    return text;
}

void DeleteLastCallNumber()
{
    QFile::remove(LastCallFilePath());
}
