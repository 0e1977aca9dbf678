// cloudtransport.h - the one way requests reach the cloud services: an HTTP POST
// of a JSON body with its Authorization header, waited on at most 2000 ms while
// events run; the parsed answer of a whole 200, nothing otherwise (traced).
//
// The transport trusts nothing it did not ask for: a request goes only to its
// own URL (a redirect is an HTTP error), is sent once on a connection of its own
// (a peer that closes without answering is not sent it again), and its answer
// counts only when it arrived whole and within kAnswerLimit bytes.
#pragma once
#include "json.h"

#include <QByteArray>
#include <QString>
#include <list>
#include <memory>
#include <optional>

class CallClock;
class QNetworkAccessManager;
class QNetworkReply;

class CloudTransport {
public:
    virtual ~CloudTransport() = default;
    // PostCloud: the parsed answer of a 200, nothing on any failure.
    virtual std::optional<JsonValue> Post(const QString &url, const QString &body, const QString &authorization) = 0;
};

// How a request ended, as the transport saw it.
struct HttpOutcome {
    enum Kind { Finished, TimedOut, TooLarge, NoUrl } kind = Finished;
    int status = 0;        // the HTTP status; 0 when none was read
    bool broken = false;   // a network error: refused, cut short, undecodable, closed unanswered
    QString errorText;     // its description
    QByteArray body;       // the answer as received (at most kAnswerLimit bytes)
};

// What the service makes of an outcome: the answer, the trace line of a failure
// and the verbose line of a success (a bounded part of the answer).
struct CloudVerdict {
    std::optional<JsonValue> answer;
    QString trace;
    QString verbose;
};
CloudVerdict JudgeOutcome(const HttpOutcome &outcome);

// On QNetworkAccessManager. HTTPS peers are verified against the system's
// certificate authorities and, when caFile names one, that file's too.
class HttpCloudTransport : public CloudTransport {
public:
    static constexpr int kWaitMs = 2000;
    // The largest answer read: the services answer a few hundred bytes.
    static constexpr qint64 kAnswerLimit = 1 << 20;
    // Requests given up on that may still be open at once (each holds a
    // connection; Qt opens at most six to one host).
    static constexpr int kAbandonedLimit = 4;

    explicit HttpCloudTransport(CallClock &clock);
    ~HttpCloudTransport() override;
    void SetExtraCaFile(const QString &caFile);
    std::optional<JsonValue> Post(const QString &url, const QString &body, const QString &authorization) override;

private:
    HttpOutcome Exchange(const QString &url, const QByteArray &body, const QString &authorization);
    void Abandon(QNetworkReply *reply);

    CallClock &clock;
    QString caFile;
    std::list<QNetworkReply *> abandoned; // oldest first; each removes itself when it goes
    std::unique_ptr<QNetworkAccessManager> http;
};

// PostMiHua: the member "resp" of the answer, nothing when it is missing.
std::optional<JsonValue> PostMiHua(CloudTransport &transport, const QString &url, const QString &body,
                                   const QString &authorization);
