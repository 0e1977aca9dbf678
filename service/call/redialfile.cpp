#include "redialfile.h"

#include "codepage.h"
#include "folders.h"

#include <QFile>

namespace {
QString RedialPath()
{
    return DataFolder() + "last_call_id.txt";
}
} // namespace

void SaveLastCallNumber(const QString &number)
{
    QFile file(RedialPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(ToAnsi(number + "\r\n"));
}

QString ReadLastCallNumber()
{
    QFile file(RedialPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString number = FromAnsi(file.readAll());
    number.remove(QChar(0));
    // Trimming already takes the final CR LF; the two removes below join a number broken inside,
    // so "12\r\n34" reads as "1234".
    number = number.trimmed();
    number.remove('\r');
    number.remove('\n');
    return number;
}

void DeleteLastCallNumber()
{
    QFile::remove(RedialPath());
}
