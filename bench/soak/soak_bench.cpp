// soak_bench - a working day of calls through the client link: the service on the
// virtual voice box, a client that places, answers and hangs up calls, and the far
// end played through the box's control channel, with the outcomes of soakplan.h
// mixed in turn. Reports calls, calls with a missing or extra notification, the
// service's resident memory at call 10 and at the end with its slope per call after
// the warm-up (least squares), open descriptors at the start and the end, and CPU
// per call, and every recording. docs/soak.md has the figures of this machine.
//
//   soak_bench [--calls N] [--warmup N] [--hold MS] [--answer-after MS] [--no-answer MS]
//              [--set KEY=VALUE]... [--wrap "TOOL ARGS"] [--csv FILE] [--log FILE] [--show] [--verbose]
//
//   --calls N          calls to run (default 100)
//   --warmup N         calls left out of the slope (default 10)
//   --hold MS          conversation length of answered calls (default 500)
//   --answer-after MS  the far end answers this long after Calling (default 300)
//   --no-answer MS     an unanswered call turns into busy tone (default 3000)
//   --set KEY=VALUE    a line of the service's config.ini (busyCount=2 is always set,
//                      so that busy and hang-up tones take 1.4 s instead of 5.6 s)
//   --wrap "TOOL ARGS" run the service under a tool, e.g. "heaptrack -o /tmp/soak"
//   --csv FILE         one line per call: call, outcome, clean, rss kB, anonymous kB,
//                      descriptors, cpu ms
//   --log FILE         a UTF-8 copy of the service's log file at the end
//   --show             print every call's notifications
//   --verbose          the service logs its verbose lines too (see --log)
//
// Every answered call's recording is checked: reported once started and once ended,
// the file there and a WAV file as long as the recording reported.
//
// Exit status: 0 when every call and recording was clean, 1 otherwise, 2 when the service did not start.
#include "audiocheck.h"
#include "linkclient.h"
#include "procstats.h"
#include "service.h"
#include "soakplan.h"
#include "virtualbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <map>

namespace {

struct Options {
    int calls = 100;
    int warmup = 10;
    int holdMs = 500;
    int answerAfterMs = 300;
    int noAnswerMs = 3000;
    QStringList settings{"busyCount=2"};
    QStringList wrap;
    QString csv;
    QString log;
    bool show = false;
    bool verbose = false;
};

bool ParseOptions(const QStringList &args, Options &o)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--show" || a == "--verbose") {
            (a == "--show" ? o.show : o.verbose) = true;
            continue;
        }
        if (!hasValue)
            return false;
        const QString v = args[++i];
        if (a == "--calls")
            o.calls = v.toInt();
        else if (a == "--warmup")
            o.warmup = v.toInt();
        else if (a == "--hold")
            o.holdMs = v.toInt();
        else if (a == "--answer-after")
            o.answerAfterMs = v.toInt();
        else if (a == "--no-answer")
            o.noAnswerMs = v.toInt();
        else if (a == "--set")
            o.settings << v;
        else if (a == "--wrap")
            o.wrap = v.split(' ', Qt::SkipEmptyParts);
        else if (a == "--csv")
            o.csv = v;
        else if (a == "--log")
            o.log = v;
        else
            return false;
    }
    return o.calls > 0 && o.warmup >= 0;
}

// What the far end and the agent's telephone do. The virtual voice box plays them
// through its control channel.
//
// EXTENSION POINT (softphone line): a FarEnd that answers, rejects as busy, lets
// ring, hangs up and calls in through sipp scenarios against the softphone line
// (the service started with sipAsDevice and checkDevice n=4).
// EXTENSION POINT (cloud line): a FarEnd on the tests' fake call-centre service,
// whose phone-state answers play the same outcomes.
class FarEnd {
public:
    virtual ~FarEnd() = default;
    virtual void Answer() = 0;
    virtual void Busy() = 0;
    virtual void HangUp() = 0;
    virtual void Ring(const QString &number) = 0;
    virtual void StopRinging() = 0;
};

class BoxFarEnd : public FarEnd {
public:
    explicit BoxFarEnd(const QString &programFolder) : box(programFolder) {}
    void Answer() override { box.Command("answer"); }
    void Busy() override { box.Command("busy"); }
    void HangUp() override { box.Command("farhangup"); }
    void Ring(const QString &number) override { box.Command("ring " + number); }
    void StopRinging() override { box.Command("stopring"); }

private:
    VirtualBoxControl box;
};

// The interval the service keeps between two calls it places (from the request and
// from the end of dialling).
constexpr int kCallIntervalMs = 3000 + 100;
constexpr int kStepMs = 20000;
// The hang-up sequence's hook toggle after Ready (on, 1 s, off, 1 s).
constexpr int kSettleMs = 2500;

class Soak {
public:
    Soak(LinkClient &client, FarEnd &far, const Options &options) : client(client), far(far), options(options)
    {
        sinceCall.start();
        sinceReady.start();
    }

    // Runs one call; false when a step never came (the call is then ended).
    bool Run(int call)
    {
        const Scenario &scenario = ScenarioOf(call);
        const int from = client.Received().size();
        bool ok = Outgoing(scenario.outcome) ? Dial(call, scenario.outcome, from) : Receive(call, scenario.outcome, from);
        if (ok && Answered(scenario.outcome)) {
            const int talking = client.WaitForState(8, from, kStepMs);
            ok = talking >= 0;
            if (ok) {
                client.Drain(options.holdMs);
                const bool clientHangsUp = scenario.outcome == Outcome::OutgoingClientHangsUp ||
                                           scenario.outcome == Outcome::IncomingClientHangsUp;
                hungUpAtMs = clientHangsUp ? client.ClockMs() : -1;
                if (clientHangsUp)
                    client.Request("hangUp");
                else
                    far.HangUp();
            }
        }
        if (!ok || client.WaitForState(2, from, kStepMs) < 0) {
            client.Request("hangUp");
            client.WaitForState(2, from, kStepMs);
            ok = false;
        }
        client.Drain(200); // a late notification belongs to this call
        sinceReady.restart();
        return ok;
    }

    // When the client hung up the last answered call, on the client's clock; -1 when
    // the far end did.
    qint64 ClientHungUpAtMs() const { return hungUpAtMs; }

private:
    bool Dial(int call, Outcome outcome, int from)
    {
        // The service drops a second call within its interval; a client waits it out.
        if (sinceCall.elapsed() < kCallIntervalMs)
            QThread::msleep(unsigned(kCallIntervalMs - sinceCall.elapsed()));
        sinceCall.restart();
        client.Request("makeCall", {{"to", QString("1380013%1").arg(call % 10000, 4, 10, QChar('0'))},
                                    {"cid", "soak-" + QString::number(call)}});
        if (client.WaitForState(5, from, kStepMs) < 0)
            return false;
        sinceCall.restart(); // the interval also counts from the end of dialling
        switch (outcome) {
        case Outcome::OutgoingBusy:
            far.Busy();
            break;
        case Outcome::OutgoingNoAnswer:
            break;
        default:
            client.Drain(options.answerAfterMs);
            far.Answer();
        }
        return true;
    }

    bool Receive(int call, Outcome outcome, int from)
    {
        // After Ready the hang-up sequence still toggles the hook; its hook-off
        // answers a ring that comes meanwhile (the box's line behaves so), and the
        // client would hear of neither. Callers come a moment later here.
        if (sinceReady.elapsed() < kSettleMs)
            QThread::msleep(unsigned(kSettleMs - sinceReady.elapsed()));
        far.Ring(QString("1390000%1").arg(call % 10000, 4, 10, QChar('0')));
        if (client.WaitForState(6, from, kStepMs) < 0)
            return false;
        if (outcome == Outcome::IncomingMissed)
            far.StopRinging();
        else
            client.Request("offHook");
        return true;
    }

    LinkClient &client;
    FarEnd &far;
    const Options &options;
    QElapsedTimer sinceCall;
    QElapsedTimer sinceReady;
    qint64 hungUpAtMs = 0;
};

QStringList NotificationsFrom(LinkClient &client, int from)
{
    QStringList keys;
    const QList<QJsonObject> &all = client.Received();
    for (int i = from; i < all.size(); ++i) {
        const QString key = NotificationKey(all[i]);
        if (!key.isEmpty())
            keys << key;
    }
    return keys;
}

// What is wrong with the recording of an answered call, empty when nothing: one
// onStartRecord and one onRecorded for the same file, the file there, and by its
// header (as soxi reads it) at least as long as the conversation, less 1 % or at
// least 0.3 s. The conversation lasts from onStartRecord to the client's hang-up,
// or to onRecorded when the far end hung up (the box tells a far end's hang-up by
// its busy tone, which the recording keeps until then). A busy service may stop a
// recording a little after the client's hang-up: longer loses nothing.
QString RecordingProblem(LinkClient &client, int from, qint64 clientHungUpAtMs)
{
    QStringList started, ended;
    qint64 startMs = 0, endMs = clientHungUpAtMs;
    const QList<QJsonObject> &all = client.Received();
    for (int i = from; i < all.size(); ++i) {
        const QString route = all[i].value("route").toString();
        if (route != "onStartRecord" && route != "onRecorded")
            continue;
        (route == "onStartRecord" ? started : ended) << NotifiedPath(all[i]);
        if (route == "onStartRecord")
            startMs = client.ReceivedAtMs(i);
        else if (clientHungUpAtMs < 0)
            endMs = client.ReceivedAtMs(i);
    }
    if (started.size() != 1 || ended.size() != 1)
        return QString("%1 onStartRecord, %2 onRecorded").arg(started.size()).arg(ended.size());
    if (started.first() != ended.first())
        return "onRecorded names another file than onStartRecord";
    if (!QFileInfo::exists(ended.first()))
        return "no file " + ended.first();
    const double seconds = ReadWavFormat(ended.first()).seconds;
    if (seconds < 0)
        return "not a WAV file sox can read: " + ended.first();
    const double lasted = (endMs - startMs) / 1000.0;
    if (seconds < lasted - qMax(0.01 * lasted, 0.3))
        return QString("%1 s of sound for a recording of %2 s").arg(seconds).arg(lasted);
    return {};
}

void Print(const char *label, const QString &value)
{
    std::printf("%-44s %s\n", label, value.toUtf8().constData());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    if (!ParseOptions(app.arguments().mid(1), options)) {
        std::fprintf(stderr, "usage: soak_bench [--calls N] [--warmup N] [--hold MS] [--answer-after MS] "
                             "[--no-answer MS] [--set KEY=VALUE]... [--wrap \"TOOL ARGS\"] [--csv FILE] [--log FILE] [--show] [--verbose]\n");
        return 1;
    }

    ServiceProcess service({"libqnviccub.so", "libbridge.so"});
    service.WriteFile("virtualbox.ini", "farEnd=noanswer\nnoAnswerMs=" + QByteArray::number(options.noAnswerMs) + "\n");
    service.WriteFile("config.ini", options.settings.join("\r\n").toLocal8Bit() + "\r\n");
    const int port = FreeLoopbackPort();
    const QStringList arguments{"--l=" + QString::number(port), "--logsip=false",
                                 options.verbose ? "--verbose=true" : "--verbose=false"};
    const QString program = service.ProgramFolder() + "dialhost";
    QProcess &process = options.wrap.isEmpty()
                            ? service.Start(arguments)
                            : service.StartProgram(options.wrap.first(), options.wrap.mid(1) + QStringList{program} + arguments);
    LinkClient client;
    if (!client.Connect(port, 60000)) {
        std::fprintf(stderr, "the service did not take the connection\n");
        return 2;
    }
    const pid_t pid = FindProcess(program, pid_t(process.processId()));
    client.Request("checkDevice", {{"n", 2}});
    if (client.WaitForState(2, 0, 60000) < 0) {
        std::fprintf(stderr, "the line never became ready\n");
        return 2;
    }
    client.Drain(500);

    BoxFarEnd far(service.ProgramFolder());
    Soak soak(client, far, options);
    QFile csv(options.csv);
    if (!options.csv.isEmpty() && csv.open(QIODevice::WriteOnly | QIODevice::Truncate))
        csv.write("call,outcome,clean,rss_kb,anon_kb,descriptors,cpu_ms\n");

    const ProcSample start = SampleProcess(pid);
    ProcSample at10, last = start;
    std::vector<double> x, y, anon;
    std::map<QString, int> unclean, perOutcome;
    int uncleanCalls = 0, recordings = 0, badRecordings = 0;
    QElapsedTimer wall;
    wall.start();
    for (int call = 0; call < options.calls; ++call) {
        const Scenario &scenario = ScenarioOf(call);
        const int from = client.Received().size();
        const bool completed = soak.Run(call);
        const QStringList received = NotificationsFrom(client, from);
        const CallCheck check = CheckCall(scenario, received);
        last = SampleProcess(pid);
        ++perOutcome[scenario.name];
        if (Answered(scenario.outcome)) {
            ++recordings;
            const QString problem = RecordingProblem(client, from, soak.ClientHungUpAtMs());
            if (!problem.isEmpty()) {
                ++badRecordings;
                std::printf("call %d (%s): recording: %s\n", call + 1, scenario.name, problem.toUtf8().constData());
            }
        }
        if (!completed || !check.Clean()) {
            ++uncleanCalls;
            ++unclean[scenario.name];
            std::printf("call %d (%s): %s missing [%s] extra [%s]\n", call + 1, scenario.name,
                        completed ? "completed" : "STEP TIMED OUT,", check.missing.join(' ').toUtf8().constData(),
                        check.extra.join(' ').toUtf8().constData());
        }
        if (options.show)
            std::printf("call %d (%s): %s\n", call + 1, scenario.name, received.join(' ').toUtf8().constData());
        if (call + 1 == 10)
            at10 = last;
        if (call + 1 > options.warmup) {
            x.push_back(call + 1);
            y.push_back(double(last.rssKb));
            anon.push_back(double(last.anonKb));
        }
        if (csv.isOpen())
            csv.write(QString("%1,%2,%3,%4,%5,%6,%7\n")
                          .arg(call + 1)
                          .arg(int(scenario.outcome))
                          .arg(completed && check.Clean() ? 1 : 0)
                          .arg(last.rssKb)
                          .arg(last.anonKb)
                          .arg(last.descriptors)
                          .arg(last.cpuMs, 0, 'f', 0)
                          .toUtf8());
        if ((call + 1) % 50 == 0) {
            std::printf("... %d calls, rss %ld kB, %d descriptors, %d unclean\n", call + 1, last.rssKb,
                        last.descriptors, uncleanCalls);
            std::fflush(stdout);
        }
    }
    const double seconds = wall.elapsed() / 1000.0;
    if (!options.log.isEmpty()) {
        QFile copy(options.log);
        if (copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
            copy.write(service.Log().toUtf8());
    }

    std::printf("\nsoak on the virtual voice box, %d outcomes mixed in turn:\n", int(Scenarios().size()));
    for (const Scenario &s : Scenarios())
        std::printf("  %-40s %5d calls, %d unclean\n", s.name, perOutcome[s.name], unclean[s.name]);
    Print("calls", QString::number(options.calls));
    Print("calls with a missing or extra notification", QString::number(uncleanCalls));
    Print("recordings missing or incomplete", QString("%1 of %2").arg(badRecordings).arg(recordings));
    Print("resident memory at call 10", options.calls >= 10 ? QString::number(at10.rssKb) + " kB" : "-");
    Print("resident memory at the end", QString::number(last.rssKb) + " kB");
    Print(qPrintable(QString("memory slope after call %1").arg(options.warmup)),
          QString::number(Slope(x, y), 'f', 3) + " kB/call (least squares, " + QString::number(x.size()) + " calls)");
    Print("  of it anonymous (heap, stacks)",
          QString::number(at10.anonKb) + " kB at call 10, " + QString::number(last.anonKb) + " kB at the end, " +
              QString::number(Slope(x, anon), 'f', 3) + " kB/call");
    Print("open descriptors at the start and the end",
          QString::number(start.descriptors) + " / " + QString::number(last.descriptors));
    Print("CPU per call", QString::number((last.cpuMs - start.cpuMs) / options.calls, 'f', 2) + " ms");
    Print("wall time per call", QString::number(seconds / options.calls, 'f', 2) + " s");

    // The service ends in order (a wrapping tool writes its results then).
    kill(pid, SIGTERM);
    process.waitForFinished(120000);
    return uncleanCalls == 0 && badRecordings == 0 ? 0 : 1;
}
