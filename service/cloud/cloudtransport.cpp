/*
 * Posts a request and holds the caller in a wait loop on the call clock until the reply finishes,
 * the time limit passes or the clock reports exiting. Every failure is traced and comes back as an
 * empty optional, so callers cannot tell the causes apart. PostMiHua sits on top and unwraps one
 * member of the answer.
 */
#include "cloudtransport.h"

#include "callclock.h"
#include "log.h"
#include "msclock.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

HttpCloudTransport::HttpCloudTransport(CallClock &clock) : clock(clock) {}

HttpCloudTransport::~HttpCloudTransport() = default;

void HttpCloudTransport::SetExtraCaFile(const QString &file)
{
    if (file == caFile)
        return;
    // Dropping the manager makes the next Post build a new one, whose connections are set up with
    // the new file.
    caFile = file;
    // Connections already made keep the authorities they were made with.
    http.reset();
}

std::optional<JsonValue> HttpCloudTransport::Post(const QString &url, const QString &body,
                                                  const QString &authorization)
{
    if (!http)
        http = std::make_unique<QNetworkAccessManager>();
    const QUrl target(url);
    // The scheme is tested separately because QUrl accepts relative text such as "host/path" as
    // valid.
    if (!target.isValid() || target.scheme().isEmpty()) {
        TraceLine("呼叫API失败，错误号:" + QString::number(int(QNetworkReply::ProtocolUnknownError)));
        return std::nullopt;
    }
    QNetworkRequest request(target);
    if (!caFile.isEmpty() && target.scheme() == QLatin1String("https")) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // The file's certificates are appended to the default list, so the system's authorities
        // stay in force beside them.
        QList<QSslCertificate> authorities = tls.caCertificates();
        authorities += QSslCertificate::fromPath(caFile);
        tls.setCaCertificates(authorities);
        request.setSslConfiguration(tls);
    }
    // Converted before the headers are set, since Content-Length counts UTF-8 bytes and not
    // characters: one Chinese character is usually three bytes.
    const QByteArray bytes = body.toUtf8();
    request.setRawHeader("Authorization", authorization.toLatin1());
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json;charset=utf-8");
    request.setRawHeader("Content-Length", QByteArray::number(bytes.size()));
    std::unique_ptr<QNetworkReply> reply(http->post(request, bytes));

    const uint32_t start = clock.Now();
    while (!reply->isFinished() && MsDistance(clock.Now(), start) < uint32_t(kWaitMs) && !clock.Exiting())
        clock.Wait(5);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->isFinished() && status.isValid() && status.toInt() == 200) {
        const QString text = QString::fromUtf8(reply->readAll());
        VerboseLine(text);
        return ParseJson(text);
    }
    // Tested before the status, because a reply cut off in mid-transfer may already carry a valid
    // status from its headers.
    if (!reply->isFinished()) {
        // Abandoned: the answer, should it still come, is not read.
        reply->abort();
        TraceLine("呼叫API失败，返回错误:请求超时");
    } else if (!status.isValid()) {
        TraceLine("呼叫API失败，返回错误:" + reply->errorString());
    } else {
        TraceLine("呼叫API端口失败，返回Http错误:" + QString::number(status.toInt()));
    }
    return std::nullopt;
}

std::optional<JsonValue> PostMiHua(CloudTransport &transport, const QString &url, const QString &body,
                                   const QString &authorization)
{
    const std::optional<JsonValue> answer = transport.Post(url, body, authorization);
    // A missing answer and an empty "resp" look the same to the caller.
    if (!answer || (*answer)["resp"].IsEmpty())
        return std::nullopt;
    return (*answer)["resp"];
}
