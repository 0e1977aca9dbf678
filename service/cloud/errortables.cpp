#include "errortables.h"

#include "countdownbox.h"
#include "folders.h"
#include "resources.h"

#include <QFile>
#include <QFileInfo>

bool ErrorTable::Load()
{
    const QString path = QFileInfo(fileName).isRelative() ? ProgramFolder() + fileName : fileName;
    if (!QFile::exists(path))
        ExtractResource(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xef\xbb\xbf"))
        bytes.remove(0, 3);
    rows.clear();
    // CR LF lines as shipped; LF lines as an operator's editor may save them.
    for (const QString &raw : QString::fromUtf8(bytes).split('\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        bool ok = false;
        const qlonglong code = line.section(' ', 0, 0).toLongLong(&ok);
        if (ok)
            rows.insert("K" + QString::number(code), line.section(' ', 1).trimmed());
    }
    loaded = true;
    return true;
}

QString ErrorTable::Text(int code)
{
    if (!loaded && !Load())
        return {};
    return rows.value("K" + QString::number(code));
}

ErrorTable &MiHuaErrors()
{
    static ErrorTable table("mh_errorcode.ini");
    return table;
}

ErrorTable &CallbackErrors()
{
    static ErrorTable table("ry_errorcode.ini");
    return table;
}

QString MiHuaErrorText(int code)
{
    return MiHuaErrors().Text(code);
}

QString CallbackErrorText(int code)
{
    return CallbackErrors().Text(code);
}

QString MiHuaErrorMessage(int code)
{
    return "米话API接口返回错误号(" + QString::number(code) + "):\r\n\r\n\t" + MiHuaErrorText(code);
}

QString CallbackErrorMessage(int code, const QString &message)
{
    QString text = CallbackErrorText(code);
    if (text.isEmpty())
        text = message;
    return "融营API接口返回错误号(" + QString::number(code) + "):\r\n\r\n\t" + text;
}

void ShowMiHuaError(CountdownBox &box, int code)
{
    box.ShowMessage(MiHuaErrorMessage(code));
}

void ShowCallbackError(CountdownBox &box, int code, const QString &message)
{
    box.ShowMessage(CallbackErrorMessage(code, message));
}
