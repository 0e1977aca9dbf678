// cloudtransport.h - the one way requests reach the cloud services: an HTTP POST
// of a JSON body with its Authorization header, waited on at most 2000 ms while
// events run; the parsed answer of a 200, nothing otherwise (traced).
#pragma once
#include "json.h"

#include <QString>
#include <memory>
#include <optional>

class CallClock;
class QNetworkAccessManager;

class CloudTransport {
public:
    virtual ~CloudTransport() = default;
    // PostCloud: the parsed answer of a 200, nothing on any failure.
    virtual std::optional<JsonValue> Post(const QString &url, const QString &body, const QString &authorization) = 0;
};

// On QNetworkAccessManager. HTTPS peers are verified against the system's
// certificate authorities and, when caFile names one, that file's too.
class HttpCloudTransport : public CloudTransport {
public:
    static constexpr int kWaitMs = 2000;

    explicit HttpCloudTransport(CallClock &clock);
    ~HttpCloudTransport() override;
    void SetExtraCaFile(const QString &caFile);
    std::optional<JsonValue> Post(const QString &url, const QString &body, const QString &authorization) override;

private:
    CallClock &clock;
    QString caFile;
    std::unique_ptr<QNetworkAccessManager> http;
};

// PostMiHua: the member "resp" of the answer, nothing when it is missing.
std::optional<JsonValue> PostMiHua(CloudTransport &transport, const QString &url, const QString &body,
                                   const QString &authorization);
