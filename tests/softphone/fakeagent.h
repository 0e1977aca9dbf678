// fakeagent.h - the SIP component as a recording stand-in: every call is kept as a
// line of text; results are set by the test.
#pragma once
#include "codepage.h"
#include "dialhost/messagesink.h"
#include "netprobe.h"
#include "sipagent.h"

#include <QRegularExpression>
#include <QStringList>
#include <cstring>
#include <deque>
#include <map>

// Stands in for the SIP component and the network probe, so that code using them runs without a
// network or sound card. A test sets the result fields first, runs its code, then reads the lines
// in calls and the map in options. Action methods append their line before they answer, so a call
// set to fail is recorded too. Setting options and reading levels or load state add no line.
// SipRecord builds an event as the component would deliver it, for the test to pass on.
class FakeSipAgent : public SipAgent {
public:
    // One list shared by the methods, so the order between different kinds of calls can be checked
    // too. Nothing here clears it.
    QStringList calls;
    // Changes only what Callable answers; with false the other methods still record and return as
    // before.
    bool callable = true;
    std::deque<int> initResults; // answers of Init in turn; 0 once they run out
    int registerResult = 0;
    int nextAccount = 1;
    int makeCallResult = 0;
    int startResult = 0; // answer of the recording and playback starts
    int adjustMic = 0, adjustSpk = 0;
    std::map<QString, QString> options; // the last value of each setting

    bool Callable() override { return callable; }
    QString LoadError() override { return "libsipagent.so: cannot open shared object file"; }
    int ErrorNumber() override { return 53; }

    int Init(intptr_t, int port, const SipInitOptions &o) override
    {
        calls << QString("init %1 sound=%2").arg(port).arg(o.useSoundDevice);
        // With initResults {7, 0}, the first Init returns 7, the second 0, and later ones 0
        // because the queue is empty.
        if (initResults.empty())
            return 0;
        const int r = initResults.front();
        initResults.pop_front();
        return r;
    }
    int SetOption(const QString &name, const QString &value) override
    {
        // Overwrites an earlier value of the same name, so how often or in what order options were
        // set cannot be seen.
        options[name] = value;
        return 0;
    }
    int Shutdown() override { return Log("shutdown"); }
    int Register(const QString &server, const QString &user, const QString &password, int &id) override
    {
        calls << "register " + server + " " + user + " " + password;
        // A refused registration leaves the caller's id untouched and uses up no number: after one
        // failure, the next success still gets account 1.
        if (registerResult == 0)
            id = nextAccount++;
        return registerResult;
    }
    int Logout(int id) override { return Log(QString("logout %1").arg(id)); }
    int MakeCall(int id, const QString &uri) override
    {
        calls << QString("call %1 %2").arg(id).arg(uri);
        return makeCallResult;
    }
    int HangUp(int id, int callId, int code) override { return Log(QString("hangup %1 %2 %3").arg(id).arg(callId).arg(code)); }
    int Answer(int id, int callId, int code) override { return Log(QString("answer %1 %2 %3").arg(id).arg(callId).arg(code)); }
    int SendDtmf(const QString &digits) override { return Log("dtmf " + digits); }
    int StartRecord(const QString &path) override { return Started("record " + path); }
    // This text also begins the StopAllRecord line, so Calls("stop record") returns both kinds.
    int StopRecord() override { return Log("stop record"); }
    int StartAllRecord(const QString &path) override { return Started("record all " + path); }
    int StopAllRecord() override { return Log("stop record all"); }
    int StartPlay(const QString &path) override { return Started("play " + path); }
    int StopPlay() override { return Log("stop play"); }
    int PausePlay() override { return Log("pause play"); }
    int ResumePlay() override { return Log("resume play"); }
    // The bool is written as a number: ConnectMic(true) leaves "mic 1", false "mic 0".
    int ConnectMic(bool on) override { return Log(QString("mic %1").arg(on)); }
    int ConnectSpk(bool on) override { return Log(QString("spk %1").arg(on)); }
    int SetMicLevel(int level) override { return Log(QString("mic level %1").arg(level)); }
    int SetSpkLevel(int level) override { return Log(QString("spk level %1").arg(level)); }
    int SetPlayLevel(int percent) override { return Log(QString("play level %1").arg(percent)); }
    int SetRecordLevel(int percent) override { return Log(QString("record level %1").arg(percent)); }
    int GetAdjustLevel(int &mic, int &spk) override
    {
        mic = adjustMic;
        spk = adjustSpk;
        return 0;
    }
    int GetSignalLevel(int &mic, int &spk) override
    {
        mic = spk = 0;
        return 0;
    }
    int PlayBusy() override { return Log("busy"); }
    int StopBusy() override { return Log("stop busy"); }
    int PlayFail() override { return Log("fail"); }
    int StopFail() override { return Log("stop fail"); }
    int PlayDigits(const QString &digits) override { return Log("digits " + digits); }
    int StopDigits() override { return Log("stop digits"); }

    // The calls that start with prefix.
    QStringList Calls(const QString &prefix) const { return calls.filter(QRegularExpression("^" + QRegularExpression::escape(prefix))); }

private:
    // Methods that end here always succeed; a test cannot make them fail.
    int Log(const QString &call)
    {
        calls << call;
        return 0;
    }
    // Recording, all-recording and playback starts share startResult, so a test cannot fail just
    // one of them without changing it between calls.
    int Started(const QString &call)
    {
        calls << call;
        return startResult;
    }
};

class FakeNetProbe : public NetProbe {
public:
    QString local = "192.168.1.20";
    QList<int> takenPorts;
    QStringList openHosts; // host:port that accept
    QString LocalAddress() override { return local; }
    bool PortOpen(const QString &host, int port) override
    {
        if (host == local && takenPorts.contains(port))
            return true;
        return openHosts.contains(host + ":" + QString::number(port));
    }
};

// A record of the component as it posts it.
inline SipEvent SipRecord(int type, int a, int b, const QString &text, int account = -1)
{
    // Zeroing the record keeps the text terminated, since the copy below adds no end byte.
    SipEvent e{};
    e.account = account;
    e.type = type;
    e.a = a;
    e.b = b;
    const QByteArray bytes = ToAnsi(text);
    std::memcpy(e.text, bytes.constData(), size_t(qMin<qsizetype>(bytes.size(), SIP_EVENT_TEXT_SIZE - 1)));
    // The full length before cutting: a text 10 bytes longer than SIP_EVENT_TEXT_SIZE reports all
    // its bytes, though only SIP_EVENT_TEXT_SIZE - 1 were copied.
    e.textLength = int(bytes.size());
    return e;
}
