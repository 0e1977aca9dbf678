// fakecloud.h - the tests' fake of the cloud services (fakecloud.py) as a
// process: started on loopback ports of its own with a script of answers, it
// checks and records every request; stopped when the object goes.
#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <vector>

// The credentials the fake checks signatures with: placeholders in the form of
// real ones (32 lower-case hexadecimal characters).
namespace testcreds {
inline const QString kAccountSid = "0123456789abcdef0123456789abcdef";
inline const QString kAccountToken = "a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1";
inline const QString kAppId = "b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2";
inline const QString kSubAccountSid = "c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3";
inline const QString kSubAccountToken = "d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4";
inline const QString kCallbackSid = "e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5";
inline const QString kCallbackAppId = "f6f6f6f6f6f6f6f6f6f6f6f6f6f6f6f6";
inline const QString kCallbackToken = "0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a";
inline const QString kStatusAuthorization = "Basic c3RhdHVzLXRlc3Q6a2V5";
// The account-set file's text: selector 2.2.2.2 (call-centre), 1.1.1.1 (callback).
QByteArray AccountSetFile();
} // namespace testcreds

// An answer of the fake: HTTP status and body.
QJsonObject Answer(const QJsonObject &body, int status = 200);
// The answer with a misbehaviour of the fake (fakecloud.py): {"close": true}, ...
QJsonObject Misbehaving(const QJsonObject &answer, const QJsonObject &misbehaviour);
// The call-centre's answer: {"resp": {"respCode": code, ...extra}}.
QJsonObject MiHuaAnswer(int respCode, const QJsonObject &extra = {});
// getUserState with this status.
QJsonObject UserState(int status, const QString &callId = "call-1", const QString &customer = "13900000000");

class FakeCloud {
public:
    // answers: operation -> list of answers; https: the callback API over TLS
    // with a certificate of a certificate authority made for this fake. Returns
    // at once: the services' addresses are known, while the fake still starts
    // (a service started beside it meanwhile saves the wait).
    explicit FakeCloud(const QJsonObject &answers, bool https = false);
    ~FakeCloud();

    // Waits until the services listen; false when the fake could not start.
    bool Running();
    // "mihua", "callback", "status", or "elsewhere": another host, where nothing
    // the service sends should arrive.
    QString Base(const QString &service) const;
    QString CaFile() const { return dir.filePath("ca.pem"); }
    QString Folder() const { return dir.path(); }

    // Replaces the answer lists of the operations named.
    void Control(const QJsonObject &answers);
    // The requests recorded so far, all or those of one operation.
    QList<QJsonObject> Requests(const QString &op = {}) const;

private:
    bool MakeCertificates();
    void CloseListeners();

    // In memory where the system offers it (/dev/shm): the fake records every
    // request in a file, and a disk busy writing back (a build linking) would hold
    // those writes, and the answers, for longer than the service waits for them.
    QTemporaryDir dir;
    QProcess process;
    QJsonObject ports;          // service -> loopback port
    std::vector<int> listeners; // their listening sockets until the fake has them
    bool https;
    bool started = false; // the process was started
    bool listening = false;
};
