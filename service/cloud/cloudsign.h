// cloudsign.h - the signed requests of the two cloud services: the 14-digit
// timestamp, the digests, the MiHua (call-centre) and callback signing recipes,
// and the request bodies.
//
// Pure text in, text out: the transport (cloudtransport.h) sends what these build.
#pragma once
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

// The local time as 14 digits: yyyyMMddHHmmss (20210225143635).
QString CloudTimestamp(const QDateTime &local);

// MD5 of the text's single-byte codes as 32 lower-case hexadecimal digits.
QString Md5Hex(const QString &text);

// A request ready to post: where, and its Authorization header.
struct SignedRequest {
    QString url;
    QString authorization;
};

// The call-centre recipe, on the agent's sub-account: base + "/20190310/SubAccounts/" +
// subAccountSid + path + "?sig=" + MD5(sid + token + ts) upper-case; Authorization
// Base64(sid + ":" + ts).
SignedRequest MiHuaRequest(const QString &base, const QString &subAccountSid, const QString &subAccountToken,
                           const QString &path, const QString &timestamp);

// The callback recipe: base + "/20181221/rest/" + operation + "/v1?sig=" +
// MD5(accountSid + ":" + appId + ":" + ts) upper-case; Authorization
// Base64(appId + ":" + appToken + ":" + ts).
SignedRequest CallbackRequest(const QString &base, const QString &accountSid, const QString &appId,
                              const QString &appToken, const QString &operation, const QString &timestamp);

// A request body from its template: the template is written with single quotes
// and %name% placeholders ("{'getUserState':{'appId':'%appid%'}}"); its quotes
// become double quotes and each placeholder, which always stands inside a string,
// is replaced by the value written as JSON string content. Ordinary values
// (digits, letters) give the template's bytes with the value put in; a quote or a
// backslash in a value is escaped and stays inside its string.
using BodyValues = QList<QPair<QString, QString>>;
QString CloudBody(const QString &bodyTemplate, const BodyValues &values);
