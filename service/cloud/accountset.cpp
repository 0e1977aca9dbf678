/*
 * Finds an account set's text in the operator's file and turns such text into an AccountSet.
 * AccountSetText picks the line by selector; ParseAccountSet first splits the whole text into a
 * key map, then decides by the keys present which service it describes. Because set is written
 * only after the map is complete, a failed parse leaves it as it was.
 */
#include "accountset.h"

#include <QFile>
#include <QMap>
#include <QStringList>

namespace {

const char kInputError[] = "API配置信息输入错误！";
const char kUnknownSet[] = "无法解析的未知API配置！";

} // namespace

QString ParseAccountSet(const QString &text, AccountSet &set)
{
    QMap<QString, QString> items;
    for (const QString &raw : text.split(',')) {
        const QString item = raw.trimmed();
        if (item.isEmpty())
            continue;
        if (!item.contains(':'))
            return kInputError;
        const QString key = item.section(':', 0, 0).trimmed();
        // The map would silently keep the last of two equal keys, so a repeat is refused before
        // inserting.
        if (key.isEmpty() || items.contains(key))
            return kInputError;
        items.insert(key, item.section(':', 1, 1).trimmed());
    }
    // The order of these tests decides: with apiType present, credentials in the same text are not
    // read.
    if (items.contains("apiType")) {
        bool ok = false;
        const int type = items.value("apiType").toInt(&ok);
        if (!ok)
            return kInputError;
        set.apiType = type;
        return {};
    }
    if (items.contains("accountSid")) {
        set.apiType = kMiHuaApi;
        set.accountSid = items.value("accountSid");
        set.accountToken = items.value("accountToken");
        set.appId = items.value("appId");
        set.subAccountSid = items.value("subAccountSid");
        set.subAccountToken = items.value("subAccountToken");
        return {};
    }
    if (items.contains("ACCOUNT_SID")) {
        set.apiType = kCallbackApi;
        set.subAccountSid = items.value("ACCOUNT_SID");
        set.appId = items.value("APP_ID");
        set.accountToken = items.value("APP_Token");
        return {};
    }
    return kUnknownSet;
}

QString AccountSetText(const QString &filePath, const QString &selector)
{
    QFile file(filePath);
    if (selector.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith('#') || !line.contains('='))
            continue;
        // The first matching line wins. Its text runs from the first "=" to the end, so "a =
        // accountToken:x==" gives "accountToken:x==".
        if (line.section('=', 0, 0).trimmed() == selector)
            return line.section('=', 1).trimmed();
    }
    return {};
}
