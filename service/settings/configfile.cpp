#include "configfile.h"

#include "codepage.h"
#include "log.h"
#include "settingstable.h"
#include "valuelimits.h"

#include <QFile>

namespace {

const QByteArray kLineEnd = "\r\n";

void AddLine(JsonObject &table, const QByteArray &bytes)
{
    const QString line = FromAnsi(bytes);
    const qsizetype equals = line.indexOf(u'=');
    // indexOf gives -1 without an equals sign and 0 for an empty key, so one test drops both.
    if (equals <= 0)
        return;
    const QString key = line.left(equals);
    if (key.startsWith(u'#'))
        return;
    const QString rest = line.mid(equals + 1);
    // Without a second equals sign indexOf gives -1, and left(-1) is the whole rest; "a=b=c"
    // stores "b".
    table.Add(key, JsonValue::FromString(rest.left(rest.indexOf(u'='))));
}

} // namespace

JsonObject ParseConfigIni(const QByteArray &bytes)
{
    JsonObject table;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf(kLineEnd, start);
        if (end < 0)
            end = bytes.size();
        AddLine(table, bytes.mid(start, end - start));
        start = end + kLineEnd.size();
    }
    return table;
}

std::optional<JsonObject> LoadConfig(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ParseConfigIni(file.readAll());
}

bool MergeConfig(const JsonObject &table, JsonObject &settings)
{
    bool all = true;
    for (const auto &[key, value] : table.Items()) {
        const qsizetype length = value.Text().value_or(QString()).size();
        if (key.size() > kMaxNameChars || length > kMaxTextChars) {
            TraceLine("配置项过长，已忽略: " + key.left(kMaxNameChars) + (key.size() > kMaxNameChars ? "..." : "")
                      + ", 键长度:" + QString::number(key.size()) + ", 值长度:" + QString::number(length));
            all = false;
            continue;
        }
        settings.Set(key, value);
    }
    return all;
}

bool MergeConfig(const JsonObject &table)
{
    return MergeConfig(table, SettingsTable());
}
