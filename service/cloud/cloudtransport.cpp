#include "cloudtransport.h"

#include "callclock.h"
#include "log.h"
#include "msclock.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>
#include <cstring>

namespace {

// The part of an answer the verbose log shows.
constexpr int kLoggedChars = 1024;
// How much of an answer Qt holds before it stops reading the connection.
constexpr qint64 kReadChunk = 64 * 1024;

// A request body that can be read once only. Qt sends a request again on a new
// connection when the peer closed the first one without answering; for that it
// must rewind the body, which this one refuses, so the request fails instead of
// going out twice.
class OneShotBody : public QIODevice {
public:
    explicit OneShotBody(QByteArray bytes) : bytes(std::move(bytes)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return bytes.size() - position + QIODevice::bytesAvailable(); }
    bool reset() override { return false; }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        const qint64 n = qMin(max, qint64(bytes.size()) - position);
        std::memcpy(out, bytes.constData() + position, size_t(n));
        position += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray bytes;
    qint64 position = 0;
};

QString Bounded(const QString &text, qint64 bytes)
{
    if (text.size() <= kLoggedChars)
        return text;
    return text.left(kLoggedChars) + "…(" + QString::number(bytes) + " bytes)";
}

} // namespace

CloudVerdict JudgeOutcome(const HttpOutcome &outcome)
{
    switch (outcome.kind) {
    case HttpOutcome::NoUrl:
        return {std::nullopt, "呼叫API失败，错误号:" + QString::number(int(QNetworkReply::ProtocolUnknownError)), {}};
    case HttpOutcome::TimedOut:
        return {std::nullopt, "呼叫API失败，返回错误:请求超时", {}};
    case HttpOutcome::TooLarge:
        return {std::nullopt,
                "呼叫API失败，返回错误:Answer larger than " + QString::number(HttpCloudTransport::kAnswerLimit) +
                    " bytes",
                {}};
    case HttpOutcome::Finished: break;
    }
    // A redirect is an answer like any other that is not a 200.
    if (outcome.status != 0 && outcome.status != 200)
        return {std::nullopt, "呼叫API端口失败，返回Http错误:" + QString::number(outcome.status), {}};
    if (outcome.broken || outcome.status != 200)
        return {std::nullopt, "呼叫API失败，返回错误:" + outcome.errorText, {}};
    const QString text = QString::fromUtf8(outcome.body);
    return {ParseJson(text), {}, Bounded(text, outcome.body.size())};
}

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
    const CloudVerdict verdict = JudgeOutcome(Exchange(url, body.toUtf8(), authorization));
    if (!verdict.trace.isEmpty())
        TraceLine(verdict.trace);
    if (!verdict.verbose.isEmpty())
        VerboseLine(verdict.verbose);
    return verdict.answer;
}

HttpOutcome HttpCloudTransport::Exchange(const QString &url, const QByteArray &bytes, const QString &authorization)
{
    HttpOutcome outcome;
    const QUrl target(url);
    if (!target.isValid() || target.scheme().isEmpty()) {
        outcome.kind = HttpOutcome::NoUrl;
        return outcome;
    }
    if (!http)
        http = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(target);
    if (!caFile.isEmpty() && target.scheme() == QLatin1String("https")) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        QList<QSslCertificate> authorities = tls.caCertificates();
        authorities += QSslCertificate::fromPath(caFile);
        tls.setCaCertificates(authorities);
        request.setSslConfiguration(tls);
    }
    // Only the configured address is asked; one HTTP/1.1 connection per request,
    // so no request waits for or lands on a connection the peer has dropped.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    request.setRawHeader("Authorization", authorization.toLatin1());
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json;charset=utf-8");
    request.setRawHeader("Content-Length", QByteArray::number(bytes.size()));
    request.setRawHeader("Connection", "close");
    auto *upload = new OneShotBody(bytes);
    QNetworkReply *reply = http->post(request, upload);
    upload->setParent(reply);
    reply->setReadBufferSize(kReadChunk);

    bool tooLarge = false;
    const auto drain = [&] {
        while (!tooLarge && reply->bytesAvailable() > 0) {
            outcome.body += reply->read(kReadChunk);
            tooLarge = outcome.body.size() > kAnswerLimit;
        }
    };
    const QMetaObject::Connection reading = QObject::connect(reply, &QIODevice::readyRead, reply, drain);
    const uint32_t start = clock.Now();
    while (!reply->isFinished() && !tooLarge && MsDistance(clock.Now(), start) < uint32_t(kWaitMs) &&
           !clock.Exiting())
        clock.Wait(5);
    QObject::disconnect(reading);
    drain();

    if (tooLarge) {
        outcome.kind = HttpOutcome::TooLarge;
        reply->abort();
        delete reply;
        return outcome;
    }
    if (!reply->isFinished()) {
        outcome.kind = HttpOutcome::TimedOut;
        Abandon(reply);
        return outcome;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    outcome.status = status.isValid() ? status.toInt() : 0;
    outcome.broken = reply->error() != QNetworkReply::NoError;
    // The resend refused by OneShotBody: the peer closed without an answer.
    outcome.errorText = reply->error() == QNetworkReply::ContentReSendError ? "Connection closed without an answer"
                                                                            : reply->errorString();
    delete reply;
    return outcome;
}

void HttpCloudTransport::Abandon(QNetworkReply *reply)
{
    // Given up on, not cancelled: the request runs on, and whatever answer still
    // comes is let in and dropped unread, up to the answer limit.
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply, dropped = qint64(0)]() mutable {
        dropped += reply->skip(reply->bytesAvailable());
        if (dropped > kAnswerLimit)
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    QObject::connect(reply, &QObject::destroyed, [this, reply] { abandoned.remove(reply); });
    abandoned.push_back(reply);
    // Each one holds a connection: past the limit the oldest is cancelled, so that
    // new requests still find connections to their hosts.
    if (abandoned.size() > size_t(kAbandonedLimit)) {
        QNetworkReply *oldest = abandoned.front();
        abandoned.pop_front();
        oldest->abort();
    }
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
