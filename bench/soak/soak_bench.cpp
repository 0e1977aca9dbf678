// soak_bench - a working day of calls through the client link: the service on a
// line (the virtual voice box by default), a client that places, answers and hangs
// up calls, and the far end played by the line's peers (the box's control channel;
// sipp for the softphone; the fake cloud services for the call-centre line), with
// the outcomes of soakplan.h that the line can play mixed in turn. Reports calls,
// calls with a missing or extra notification, the service's resident memory at
// call 10 and at the end with its slope per call after the warm-up (least squares),
// open descriptors at the start and the end, and CPU per call, and every recording.
// docs/soak.md has the figures of this machine.
//
//   soak_bench [--line box|softphone|cloud] [--calls N] [--warmup N] [--hold MS] [--answer-after MS]
//              [--no-answer MS] [--time-scale X] [--set KEY=VALUE]... [--wrap "TOOL ARGS"] [--csv FILE]
//              [--log FILE] [--show] [--verbose] [--minutes M] [--instance I] [--ai] [--home DIR] [--summary FILE]
//              [--port-block N]
//
//   --line L           box (default), softphone (sipp on loopback as registrar and far
//                      end, the null audio device) or cloud (the call-centre line
//                      against tests/cloud/fakecloud.py)
//   --calls N          calls to run (default 100)
//   --warmup N         calls left out of the slope (default 10)
//   --hold MS          conversation length of answered calls (default 500)
//   --answer-after MS  the far end answers this long after Calling (default 300)
//   --no-answer MS     an unanswered call turns into busy tone (default 3000; the box)
//   --time-scale X     the service's pace, DIALHOST_TIME_SCALE (softphone 0.1, cloud 0.2;
//                      the box runs at 1): its waits after failed calls, between calls,
//                      the rings it measures and the cloud's polls
//   --set KEY=VALUE    a line of the service's config.ini (busyCount=2 is always set,
//                      so that busy and hang-up tones take 1.4 s instead of 5.6 s)
//   --wrap "TOOL ARGS" run the service under a tool, e.g. "heaptrack -o /tmp/soak"
//   --csv FILE         one line per call: call, outcome, clean, rss kB, anonymous kB,
//                      descriptors, cpu ms
//   --log FILE         a UTF-8 copy of the service's log file at the end
//   --show             print every call's notifications
//   --verbose          the service logs its verbose lines too (see --log)
//   --minutes M        run calls until M minutes have passed (instead of --calls)
//   --instance I       the service is instance I of its line (--i=I)
//   --ai               the service runs in robot mode, recording each whole call
//                      (--ai=true --ac=true: without --ac a robot records only the
//                      callee's answers, each when the robot listens)
//   --home DIR         the service's per-user folders (data, settings, runtime) under DIR
//                      instead of its own, so that instances of one user share them
//   --summary FILE     the run's figures and every recording's file as JSON
//                      (bench/soak/robot_scale.py reads it)
//   --port-block N     the run's loopback ports (the client link's, the service's SIP
//                      port, sipp's) are the N-th block of 64 below the system's
//                      ephemeral ports (portblock.h; runs side by side take blocks of
//                      their own); by default a free block chosen at random
//
// Every answered call's recording is checked: reported once started and once ended,
// the file there and a WAV file as long as the recording reported (the cloud line:
// the provider's recording URL, the same in both).
//
// Exit status: 0 when every call and recording was clean, 1 otherwise, 2 when the service did not start.
#include "audiocheck.h"
#ifdef SOAK_CLOUD_LINE
#include "cloudfarend.h"
#endif
#include "farend.h"
#include "linkclient.h"
#include "portblock.h"
#include "procstats.h"
#include "service.h"
#include "sipagentini.h"
#include "sipfarend.h"
#include "soakplan.h"
#include "virtualbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>

namespace {

struct Options {
    Line line = Line::Box;
    int calls = 100;
    int warmup = 10;
    int holdMs = 500;
    int answerAfterMs = 300;
    int noAnswerMs = 3000;
    double timeScale = 0; // 0: the line's own
    QStringList settings{"busyCount=2"};
    QStringList wrap;
    QString csv;
    QString log;
    bool show = false;
    bool verbose = false;
    double minutes = 0; // > 0: run for this long instead of --calls
    int instance = 0;
    bool ai = false;
    QString home;
    QString summary;
    int portBlock = 0;
};

bool ParseOptions(const QStringList &args, Options &o)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--show" || a == "--verbose" || a == "--ai") {
            (a == "--show" ? o.show : a == "--ai" ? o.ai : o.verbose) = true;
            continue;
        }
        if (!hasValue)
            return false;
        const QString v = args[++i];
        if (a == "--line") {
            const std::map<QString, Line> lines{{"box", Line::Box}, {"softphone", Line::Softphone}, {"cloud", Line::Cloud}};
            if (!lines.count(v))
                return false;
            o.line = lines.at(v);
        } else if (a == "--calls")
            o.calls = v.toInt();
        else if (a == "--warmup")
            o.warmup = v.toInt();
        else if (a == "--hold")
            o.holdMs = v.toInt();
        else if (a == "--answer-after")
            o.answerAfterMs = v.toInt();
        else if (a == "--no-answer")
            o.noAnswerMs = v.toInt();
        else if (a == "--time-scale")
            o.timeScale = v.toDouble();
        else if (a == "--set")
            o.settings << v;
        else if (a == "--wrap")
            o.wrap = v.split(' ', Qt::SkipEmptyParts);
        else if (a == "--csv")
            o.csv = v;
        else if (a == "--log")
            o.log = v;
        else if (a == "--minutes")
            o.minutes = v.toDouble();
        else if (a == "--instance")
            o.instance = v.toInt();
        else if (a == "--home")
            o.home = v;
        else if (a == "--summary")
            o.summary = v;
        else if (a == "--port-block")
            o.portBlock = v.toInt();
        else
            return false;
    }
    if (o.timeScale == 0)
        o.timeScale = o.line == Line::Softphone ? 0.1 : o.line == Line::Cloud ? 0.2 : 1;
    return o.calls > 0 && o.warmup >= 0 && o.timeScale > 0 && o.timeScale <= 1 && o.minutes >= 0 && o.instance >= 0 &&
           o.portBlock >= 0;
}

// What the far end and the agent's telephone do on the voice box: the virtual box
// plays them through its control channel. The softphone's far end is SipFarEnd
// (sipfarend.h), the cloud's CloudFarEnd (cloudfarend.h).
class BoxFarEnd : public FarEnd {
public:
    BoxFarEnd(const QString &programFolder, int noAnswerMs) : box(programFolder), noAnswerMs(noAnswerMs) {}
    QByteArray Configure(ServiceProcess &service) override
    {
        service.WriteFile("virtualbox.ini", "farEnd=noanswer\nnoAnswerMs=" + QByteArray::number(noAnswerMs) + "\n");
        return {};
    }
    void Answer() override { box.Command("answer"); }
    void Busy() override { box.Command("busy"); }
    void HangUp() override { box.Command("farhangup"); }
    void Ring(const QString &number) override { box.Command("ring " + number); }
    void StopRinging() override { box.Command("stopring"); }

private:
    VirtualBoxControl box;
    const int noAnswerMs;
};

constexpr int kStepMs = 20000;

// The client's throttles, as a real client keeps them.
struct Pace {
    // The interval the service keeps between two calls it places (from the request
    // and from the end of dialling), on the service's clock.
    int callIntervalMs = 3000 + 100;
    // How long after Ready a caller may come: on the box, the hang-up sequence's hook
    // toggle after Ready (on, 1 s, off, 1 s).
    int settleMs = 2500;
    // How long the agent lets an incoming call ring before answering (the box's
    // client answers at once).
    int answerRingAfterMs = 0;
};

Pace PaceOf(const Options &options)
{
    if (options.line == Line::Box)
        return {};
    // The service's interval at its pace; a SIP line has no hook to toggle. The
    // softphone reports an incoming call as ringing and then as Calling: an answer
    // within the first (at once on Ring) skips the second.
    return {int(3000 * options.timeScale) + 100, 300, options.answerAfterMs};
}

class Soak {
public:
    Soak(LinkClient &client, FarEnd &far, const Options &options)
        : client(client), far(far), options(options), pace(PaceOf(options))
    {
        sinceCall.start();
        sinceReady.start();
    }

    // Runs one call; false when a step never came (the call is then ended).
    bool Run(int call)
    {
        const Scenario &scenario = ScenarioOf(options.line, call);
        const int from = client.Received().size();
        far.Prepare(scenario.outcome);
        bool ok = Outgoing(scenario.outcome) ? Dial(call, scenario.outcome, from) : Receive(call, scenario.outcome, from);
        if (ok && Answered(scenario.outcome)) {
            const int talking = client.WaitForState(8, from, kStepMs);
            ok = talking >= 0;
            if (ok) {
                client.Drain(options.holdMs);
                const bool clientHangsUp = scenario.outcome == Outcome::OutgoingClientHangsUp ||
                                           scenario.outcome == Outcome::IncomingClientHangsUp;
                hungUpAtMs = clientHangsUp || far.RecordingEndsAtHangUp() ? client.ClockMs() : -1;
                if (clientHangsUp) {
                    client.Request("hangUp");
                    far.AgentHungUp();
                } else {
                    far.HangUp();
                }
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

    // When the client hung up the last answered call, or told the far end to, on the
    // client's clock; -1 when the far end hung up and the recording runs on until the
    // service notices (the box).
    qint64 ClientHungUpAtMs() const { return hungUpAtMs; }

private:
    bool Dial(int call, Outcome outcome, int from)
    {
        // The service drops a second call within its interval; a client waits it out.
        if (sinceCall.elapsed() < pace.callIntervalMs)
            QThread::msleep(unsigned(pace.callIntervalMs - sinceCall.elapsed()));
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
        if (sinceReady.elapsed() < pace.settleMs)
            QThread::msleep(unsigned(pace.settleMs - sinceReady.elapsed()));
        far.Ring(QString("1390000%1").arg(call % 10000, 4, 10, QChar('0')));
        if (client.WaitForState(6, from, kStepMs) < 0)
            return false;
        if (outcome == Outcome::IncomingMissed) {
            far.StopRinging();
        } else {
            if (pace.answerRingAfterMs > 0)
                client.Drain(pace.answerRingAfterMs);
            client.Request("offHook");
        }
        return true;
    }

    LinkClient &client;
    FarEnd &far;
    const Options &options;
    const Pace pace;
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
// recording a little after the client's hang-up: longer loses nothing. On the
// cloud line the provider records (fileRecording false): both name its URL.
// margin: the file's length less the time measured, in seconds (left alone
// when there is no file to measure).
QString RecordingProblem(LinkClient &client, int from, qint64 clientHungUpAtMs, bool fileRecording, double &margin)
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
    if (!fileRecording)
        return ended.first().startsWith("http") ? QString() : "no recording URL: " + ended.first();
    if (!QFileInfo::exists(ended.first()))
        return "no file " + ended.first();
    const double seconds = ReadWavFormat(ended.first()).seconds;
    if (seconds < 0)
        return "not a WAV file sox can read: " + ended.first();
    const double lasted = (endMs - startMs) / 1000.0;
    margin = seconds - lasted;
    // Ended by the client's request, the recording began before onStartRecord
    // reached it and ends after the request: it holds the time measured, within
    // 1 % and a 20 ms packet. Ended when onRecorded came, the time measured runs
    // on by the notification's way.
    const double allowed = clientHungUpAtMs >= 0 ? 0.01 * lasted + 0.02 : qMax(0.01 * lasted, 0.3);
    if (seconds < lasted - allowed)
        return QString("%1 s of sound for a recording of %2 s").arg(seconds).arg(lasted);
    return {};
}

// The file (or URL) the call's onRecorded names; empty when none came.
QString RecordedFile(LinkClient &client, int from)
{
    const QList<QJsonObject> &all = client.Received();
    for (int i = from; i < all.size(); ++i)
        if (all[i].value("route").toString() == "onRecorded")
            return NotifiedPath(all[i]);
    return {};
}

// The service's per-user folders under home, shared by the instances given the same home.
void ShareHome(ServiceProcess &service, const QString &home)
{
    for (const char *folder : {"data", "config", "runtime"})
        QDir().mkpath(home + "/" + folder);
    QFile::setPermissions(home + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    service.SetEnvironment("XDG_DATA_HOME", home + "/data");
    service.SetEnvironment("XDG_CONFIG_HOME", home + "/config");
    service.SetEnvironment("XDG_RUNTIME_DIR", home + "/runtime");
}

// The line's far end, before the service starts (its peers' ports go into the
// service's configuration); null, with the reason written out, when its peers
// did not start.
std::unique_ptr<FarEnd> MakeFarEnd(const Options &options, LinkClient &client, const QString &programFolder,
                                   const PortBlock &ports)
{
    if (options.line == Line::Softphone) {
        auto far = std::make_unique<SipFarEnd>(client, options.timeScale, ports);
        if (far->Start())
            return far;
        std::fprintf(stderr, "sipp did not take its port\n");
        return nullptr;
    }
    if (options.line == Line::Cloud) {
#ifdef SOAK_CLOUD_LINE
        auto far = std::make_unique<CloudFarEnd>();
        if (far->Running())
            return far;
        std::fprintf(stderr, "the fake cloud services did not start\n");
#else
        std::fprintf(stderr, "built without the fake cloud services (python3 and openssl)\n");
#endif
        return nullptr;
    }
    return std::make_unique<BoxFarEnd>(programFolder, options.noAnswerMs);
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
        std::fprintf(stderr, "usage: soak_bench [--line box|softphone|cloud] [--calls N] [--warmup N] [--hold MS] [--answer-after MS] "
                             "[--no-answer MS] [--time-scale X] [--set KEY=VALUE]... [--wrap \"TOOL ARGS\"] [--csv FILE] [--log FILE] [--show] [--verbose] "
                             "[--minutes M] [--instance I] [--ai] [--home DIR] [--summary FILE]\n");
        return 1;
    }

    ServiceProcess service(options.line == Line::Box ? QStringList{"libqnviccub.so", "libbridge.so"}
                                                     : QStringList{"libsipagent.so"});
    const PortBlock ports(options.portBlock);
    if (!ports.Valid()) {
        std::fprintf(stderr, "no block of ports %s below the ephemeral ports (from %d)\n",
                     options.portBlock > 0 ? "of that number" : "free", PortBlock::EphemeralLow());
        return 2;
    }
    LinkClient client;
    const std::unique_ptr<FarEnd> far = MakeFarEnd(options, client, service.ProgramFolder(), ports);
    if (!far)
        return 2;
    if (options.line != Line::Box)
        service.SetTimeScale(options.timeScale);
    if (!options.home.isEmpty())
        ShareHome(service, options.home);
    const QByteArray lineConfig = far->Configure(service);
    service.WriteFile("config.ini", options.settings.join("\r\n").toLocal8Bit() + "\r\n" + lineConfig);
    const int port = ports.ServiceLink();
    QStringList arguments{"--l=" + QString::number(port), "--logsip=false",
                          options.verbose ? "--verbose=true" : "--verbose=false"};
    if (options.instance > 0)
        arguments << "--i=" + QString::number(options.instance);
    if (options.ai)
        arguments << "--ai=true" << "--ac=true";
    const QString program = service.ProgramFolder() + "dialhost";
    QProcess &process = options.wrap.isEmpty()
                            ? service.Start(arguments)
                            : service.StartProgram(options.wrap.first(), options.wrap.mid(1) + QStringList{program} + arguments);
    if (!client.Connect(port, 60000)) {
        std::fprintf(stderr, "the service did not take the connection\n");
        return 2;
    }
    const pid_t pid = FindProcess(program, pid_t(process.processId()));
    // The box is found by the device check; the softphone and the cloud line start
    // as the softphone block of the configuration is applied.
    if (options.line == Line::Box)
        client.Request("checkDevice", {{"n", 2}});
    else
        client.Request("setConfig", {});
    if (client.WaitForState(2, 0, 60000) < 0) {
        std::fprintf(stderr, "the line never became ready\n");
        return 2;
    }
    client.Drain(500);

    const QString notReady = far->LineReady(service.ProgramFolder(), options.instance);
    if (!notReady.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(notReady));
        return 2;
    }
    Soak soak(client, *far, options);
    QFile csv(options.csv);
    if (!options.csv.isEmpty() && csv.open(QIODevice::WriteOnly | QIODevice::Truncate))
        csv.write("call,outcome,clean,rss_kb,anon_kb,descriptors,cpu_ms\n");

    const ProcSample start = SampleProcess(pid);
    ProcSample at10, last = start;
    std::vector<double> x, y, anon;
    std::map<QString, int> unclean, perOutcome;
    int uncleanCalls = 0, recordings = 0, badRecordings = 0;
    double shortestMargin = std::numeric_limits<double>::infinity();
    QStringList recordedFiles;
    qint64 inCallsMs = 0;
    QElapsedTimer wall;
    wall.start();
    int calls = 0;
    for (int call = 0; options.minutes > 0 ? wall.elapsed() < options.minutes * 60000 : call < options.calls; ++call) {
        const Scenario &scenario = ScenarioOf(options.line, call);
        const int from = client.Received().size();
        const qint64 callStartMs = wall.elapsed();
        const bool completed = soak.Run(call);
        inCallsMs += wall.elapsed() - callStartMs;
        calls = call + 1;
        const QStringList received = NotificationsFrom(client, from);
        const CallCheck check = CheckCall(scenario, received);
        last = SampleProcess(pid);
        ++perOutcome[scenario.name];
        if (Answered(scenario.outcome)) {
            ++recordings;
            recordedFiles << RecordedFile(client, from);
            double margin = std::numeric_limits<double>::quiet_NaN();
            const QString problem =
                RecordingProblem(client, from, soak.ClientHungUpAtMs(), options.line != Line::Cloud, margin);
            if (!std::isnan(margin))
                shortestMargin = qMin(shortestMargin, margin);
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
            copy.write(service.Log(options.instance).toUtf8());
    }

    const std::map<Line, const char *> lineNames{
        {Line::Box, "the virtual voice box"}, {Line::Softphone, "the softphone line"}, {Line::Cloud, "the call-centre line"}};
    std::printf("\nsoak on %s, %d outcomes mixed in turn:\n", lineNames.at(options.line),
                int(Scenarios(options.line).size()));
    for (const Scenario &s : Scenarios(options.line))
        std::printf("  %-40s %5d calls, %d unclean\n", s.name, perOutcome[s.name], unclean[s.name]);
    Print("calls", QString::number(calls));
    Print("calls with a missing or extra notification", QString::number(uncleanCalls));
    Print("recordings missing or incomplete", QString("%1 of %2").arg(badRecordings).arg(recordings));
    if (!std::isinf(shortestMargin))
        Print("shortest recording against its time", QString::number(shortestMargin * 1000, 'f', 0) + " ms");
    Print("resident memory at call 10", calls >= 10 ? QString::number(at10.rssKb) + " kB" : "-");
    Print("resident memory at the end", QString::number(last.rssKb) + " kB");
    Print(qPrintable(QString("memory slope after call %1").arg(options.warmup)),
          QString::number(Slope(x, y), 'f', 3) + " kB/call (least squares, " + QString::number(x.size()) + " calls)");
    Print("  of it anonymous (heap, stacks)",
          QString::number(at10.anonKb) + " kB at call 10, " + QString::number(last.anonKb) + " kB at the end, " +
              QString::number(Slope(x, anon), 'f', 3) + " kB/call");
    Print("open descriptors at the start and the end",
          QString::number(start.descriptors) + " / " + QString::number(last.descriptors));
    const double cpuMs = last.cpuMs - start.cpuMs;
    Print("CPU per call", QString::number(cpuMs / qMax(calls, 1), 'f', 2) + " ms");
    Print("CPU per second in calls", QString::number(cpuMs * 1000 / qMax<qint64>(inCallsMs, 1), 'f', 2) + " ms");
    Print("wall time per call", QString::number(seconds / qMax(calls, 1), 'f', 2) + " s");
    if (!options.summary.isEmpty()) {
        QFile file(options.summary);
        const QJsonObject summary{{"instance", options.instance},
                                  {"pid", int(pid)},
                                  {"calls", calls},
                                  {"unclean", uncleanCalls},
                                  {"recordings", recordings},
                                  {"badRecordings", badRecordings},
                                  {"shortestMarginMs", std::isinf(shortestMargin) ? 0 : shortestMargin * 1000},
                                  {"files", QJsonArray::fromStringList(recordedFiles)},
                                  {"rssStartKb", qint64(start.rssKb)},
                                  {"rssEndKb", qint64(last.rssKb)},
                                  {"cpuMs", cpuMs},
                                  {"inCallsMs", inCallsMs},
                                  {"wallMs", wall.elapsed()},
                                  {"sipPort", SipAgentIni::Load(SipAgentIni::PathFor(service.ProgramFolder(), options.instance))
                                                  .Value("Port")
                                                  .toInt()},
                                  {"log", QFile::exists(service.LogName(options.instance)) ? service.LogName(options.instance) : QString()}};
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QJsonDocument(summary).toJson());
    }

    // The service ends in order (a wrapping tool writes its results then).
    kill(pid, SIGTERM);
    process.waitForFinished(120000);
    return uncleanCalls == 0 && badRecordings == 0 ? 0 : 1;
}
