// http.cpp - the two client callbacks on QNetworkAccessManager.
#include "http.h"

#include "log.h"
#include "msclock.h"
#include "pumpwait.h"
#include "startup.h"
#include "timescale.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace {

// Posts short form-encoded notices to the client's HTTP server on this machine and keeps events
// running while it waits. AnnouncePort and PostToClient both send through Post and then call
// Await, which returns when the reply is finished, the time is up or the service is exiting. Await
// does not say which, so the callers look at isFinished afterwards and abort a reply that is still
// open.
const int kRequestWaitMs = 2000;

QNetworkReply *Post(QNetworkAccessManager &http, int clientPort, const QString &act, const QString &data)
{
    http.setProxy(QNetworkProxy::NoProxy); // the client is on this machine, whatever proxy the environment names
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(clientPort)));
    const QByteArray body = FormBody(act, data);
    // The length is that of the encoded body in bytes, so the body has to be built first.
    request.setRawHeader("Content-Length", QByteArray::number(body.size()));
    request.setRawHeader("CONTENT-TYPE", "application/x-www-form-urlencoded");
    return http.post(request, body);
}

// Waits until the reply is complete or the time is up, processing events; ends
// early at exit (the announcement is of no use then).
void Await(QNetworkReply *reply)
{
    const uint32_t start = MsClock();
    while (!reply->isFinished() && MsDistance(MsClock(), start) < uint32_t(kRequestWaitMs) && !Exiting())
        PumpWait(5);
}

// The wait of a call: a loop of its own, which processes events until the reply is
// complete or the time is up, and is not ended by the exit (waits of PumpWait are):
// the call that tells the client that the clipboard pickup stopped is made at exit.
// Once the window system is gone no event loop may run (the platform would end
// the process); the reply's own events, which the network thread queues for it,
// are delivered here instead.
void AwaitCall(QNetworkReply *reply)
{
    if (EventLoopLost()) {
        const uint32_t start = MsClock();
        while (!reply->isFinished() && MsDistance(MsClock(), start) < uint32_t(ScaledMs(kRequestWaitMs))) {
            QCoreApplication::sendPostedEvents(reply);
            if (!reply->isFinished())
                QThread::msleep(2);
        }
        return;
    }
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(ScaledMs(kRequestWaitMs));
    if (!reply->isFinished())
        loop.exec();
}

} // namespace

QString FormEncode(const QString &text)
{
    QString out;
    const QList<uint> codes = text.toUcs4();
    for (uint code : codes) {
        if (code < 0x80) {
            out += QChar(code);
            continue;
        }
        // U+00E9 has the UTF-8 bytes C3 A9 and becomes "%C3%A9". In the pattern the first percent
        // sign is literal and "%1" is the placeholder.
        for (char byte : QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1).toUtf8())
            out += QStringLiteral("%%1").arg(uint(uchar(byte)), 2, 16, QChar('0')).toUpper();
    }
    return out;
}

QByteArray FormBody(const QString &act, const QString &data)
{
    // FormEncode leaves nothing above U+007F, so the conversion to Latin-1 loses no character.
    return FormEncode(QStringLiteral("act=") + act + QStringLiteral("&data=") + data).toLatin1();
}

void AnnouncePort(int clientPort, int servicePort)
{
    QNetworkAccessManager http;
    const QString prefix = QStringLiteral("通知协商端口失败，服务端口") + QString::number(servicePort);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Each attempt owns its reply, which is destroyed before the next one starts and before
        // the manager declared above the loop.
        std::unique_ptr<QNetworkReply> reply(Post(http, clientPort, QStringLiteral("phonebox"),
                                                  QStringLiteral("127.0.0.1:") + QString::number(servicePort)));
        Await(reply.get());
        // The attribute is valid only once an HTTP answer has come in; a refused connection, for
        // example, leaves it invalid and is traced with the network error instead.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && status.toInt() == 200)
            return;
        if (!reply->isFinished()) {
            reply->abort();
            TraceLine(prefix + QStringLiteral("，返回错误:") + QStringLiteral("请求超时"));
        } else if (!status.isValid()) {
            TraceLine(prefix + QStringLiteral("，返回错误:") + reply->errorString());
        } else {
            TraceLine(prefix + QStringLiteral("，返回Http错误:") + QString::number(status.toInt()));
        }
        if (attempt == 3 || Exiting())
            return;
        // The pauses are 1002 ms after the first attempt and 1004 ms after the second.
        PumpWait(1000 + 2 * attempt);
    }
}

void PostToClient(const QString &data)
{
    QNetworkAccessManager http;
    std::unique_ptr<QNetworkReply> reply(Post(http, Startup().clientPort, QStringLiteral("call"), data));
    AwaitCall(reply.get());
    if (reply->isFinished() && reply->error() != QNetworkReply::NoError
        && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        TraceLine(QStringLiteral("通知协商端口失败，错误号:") + QString::number(int(reply->error())));
    else if (!reply->isFinished())
        reply->abort();
}
