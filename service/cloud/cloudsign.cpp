/*
 * Turns credentials and a timestamp into ready-to-post requests, and fills the JSON bodies that go
 * with them. The same timestamp string enters both the MD5 signature in the URL and the Base64
 * Authorization value, so a caller makes it once per request and passes it in. Nothing here keeps
 * state between calls.
 */
#include "cloudsign.h"

#include "protocol.h"

#include <QCryptographicHash>
#include <algorithm>

QString CloudTimestamp(const QDateTime &local)
{
    return local.toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString Md5Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toLatin1(), QCryptographicHash::Md5).toHex());
}

SignedRequest MiHuaRequest(const QString &base, const QString &subAccountSid, const QString &subAccountToken,
                           const QString &path, const QString &timestamp)
{
    const QString sig = Md5Hex(subAccountSid + subAccountToken + timestamp).toUpper();
    return {base + "/20190310/SubAccounts/" + subAccountSid + path + "?sig=" + sig,
            Base64Utf8(subAccountSid + ":" + timestamp)};
}

SignedRequest CallbackRequest(const QString &base, const QString &accountSid, const QString &appId,
                              const QString &appToken, const QString &operation, const QString &timestamp)
{
    const QString sig = Md5Hex(accountSid + ":" + appId + ":" + timestamp).toUpper();
    return {base + "/20181221/rest/" + operation + "/v1?sig=" + sig,
            Base64Utf8(appId + ":" + appToken + ":" + timestamp)};
}

QString CloudBody(const QString &bodyTemplate, const BodyValues &values)
{
    // One pass over the template: a value is never read as a placeholder.
    const QString text = QString(bodyTemplate).replace('\'', '"');
    QString body;
    int at = 0;
    while (at < text.size()) {
        const int open = text.indexOf('%', at);
        const int close = open < 0 ? -1 : text.indexOf('%', open + 1);
        // A percent sign without a partner starts no placeholder, so the rest of the text is
        // copied as it stands and the loop ends.
        if (close < 0) {
            body += text.mid(at);
            break;
        }
        const QString name = text.mid(open + 1, close - open - 1);
        const auto found = std::find_if(values.begin(), values.end(), [&](const auto &v) { return v.first == name; });
        if (found == values.end()) {
            // For an unknown name the closing percent is not consumed, as it may open the next
            // placeholder. With "5%x%appid%", "5%x" is copied and the scan resumes at "%appid%".
            body += text.mid(at, close - at);
            at = close;
            continue;
        }
        // JsonString adds its own surrounding quotes; they are cut off because the template
        // already has them.
        const QString quoted = JsonString(found->second);
        body += text.mid(at, open - at) + quoted.mid(1, quoted.size() - 2);
        at = close + 1;
    }
    return body;
}
