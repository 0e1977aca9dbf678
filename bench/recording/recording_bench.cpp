// recording_bench - calls in a row with recording on, on one line:
//   recording_bench --line box|softphone [--calls N] [--hold MS]
// The virtual voice box answers at once and speaks a tone; on the softphone
// line sipp answers (and an RTP peer of the bench's own listens). Each call is
// held, hung up by the client, and its recording checked: present, readable by
// sox, as long as the call (from onStartRecord to the hangUp request) within 1 %,
// and reported by exactly one start and one end (and one onConversationFinish
// on the softphone). Resident memory of the service after the first and the
// last call. Exit status 0 when every call was complete.
#include "../../tests/sipagent/peers.h"
#include "audiocheck.h"
#include "linkclient.h"
#include "procstats.h"
#include "service.h"
#include "virtualbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

struct Options {
    QString line = "box";
    int calls = 100;
    int holdMs = 2000;
};

bool Parse(const QStringList &args, Options &o)
{
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--line")
            o.line = args[i + 1];
        else if (args[i] == "--calls")
            o.calls = args[i + 1].toInt();
        else if (args[i] == "--hold")
            o.holdMs = args[i + 1].toInt();
        else
            return false;
    }
    return (args.size() % 2) == 1 && (o.line == "box" || o.line == "softphone") && o.calls > 0;
}

int Count(LinkClient &client, int from, const QString &route)
{
    int n = 0;
    for (int i = from; i < client.Received().size(); ++i)
        n += client.Received()[i].value("route").toString() == route;
    return n;
}

int WaitRoute(LinkClient &client, const QString &route, int from, int ms = 20000)
{
    return client.WaitFor([&](const QJsonObject &m) { return m.value("route").toString() == route; }, from, ms);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    if (!Parse(app.arguments(), o)) {
        std::fprintf(stderr, "usage: recording_bench --line box|softphone [--calls N] [--hold MS]\n");
        return 2;
    }
    const bool softphone = o.line == "softphone";
    QTemporaryDir work;
    ServiceProcess service(softphone ? QStringList{"libsipagent.so"} : QStringList{"libqnviccub.so", "libbridge.so"});
    VirtualBoxControl box(service.ProgramFolder());
    std::unique_ptr<sipagent::test::RtpPeer> rtp;
    std::optional<sipagent::test::Sipp> sipp;
    LinkClient client;
    const int port = FreeLoopbackPort();
    QProcess *process = nullptr;
    if (softphone) {
        qputenv("SIPAGENT_BIND_ADDRESS", "127.0.0.1");
        rtp = std::make_unique<sipagent::test::RtpPeer>();
        const int server = sipagent::test::freeUdpPort();
        sipp.emplace(QString(SOFTPHONE_SCENARIOS "/server_hold.xml").toStdString(), server,
                     std::vector<std::string>{"-key", "rtp_port", std::to_string(rtp->port()), "-m",
                                              std::to_string(o.calls + 10)});
        service.WriteFile("config.ini", "softPhoneSipUrl=127.0.0.1:" + QByteArray::number(server) +
                                            "\r\nsipNullAudio=True\r\nlocalSipMode=False\r\n"
                                            "softPhoneUserName=8001\r\nsoftPhonePassword=pw\r\n");
        process = &service.Start({"--l=" + QString::number(port), "--logsip=false"});
        if (!client.Connect(port))
            return 1;
        client.Request("setConfig", {});
    } else {
        service.WriteFile("virtualbox.ini", "busyToneMs=50\nringIntervalMs=1500\nanswerMs=200\n");
        process = &service.Start({"--l=" + QString::number(port), "--logsip=false"});
        if (!client.Connect(port))
            return 1;
        const QString far = work.filePath("far.wav");
        WriteTone(far, 600, 440);
        client.Request("checkDevice", {{"n", 2}});
        if (client.WaitForState(7, 0, 20000) < 0 || box.Command("farfile " + far) != "ok")
            return 1;
    }
    if (client.WaitForState(2, 0, 30000) < 0) {
        std::fprintf(stderr, "the line never became ready\n%s\n", qPrintable(service.Log()));
        return 1;
    }
    const pid_t pid = pid_t(process->processId());

    int complete = 0, missing = 0, incomplete = 0, unpaired = 0;
    double worst = 0, sumError = 0;
    long rssFirst = 0, rssLast = 0;
    QElapsedTimer sinceCall;
    QElapsedTimer wall;
    wall.start();
    for (int i = 1; i <= o.calls; ++i) {
        // The service takes a call no sooner than 3 s after the last one.
        if (sinceCall.isValid() && sinceCall.elapsed() < 3100)
            client.Drain(int(3100 - sinceCall.elapsed()));
        sinceCall.start();
        const int from = client.Received().size();
        client.Request("makeCall", {{"to", "10086"}, {"cid", "b" + QString::number(i)}});
        const int started = WaitRoute(client, "onStartRecord", from);
        if (started < 0) {
            ++missing;
            std::fprintf(stderr, "call %d: no onStartRecord\n", i);
            client.Request("hangUp");
            client.WaitForState(2, from, 20000);
            continue;
        }
        QElapsedTimer call;
        call.start();
        const QString file = NotifiedPath(client.Received()[started]);
        client.Drain(o.holdMs);
        // The call ends when the client hangs up: the recording stops there (the
        // line's hang-up steps and onRecorded come after).
        const double seconds = call.elapsed() / 1000.0;
        client.Request("hangUp");
        const int recorded = WaitRoute(client, "onRecorded", started);
        client.WaitForState(2, started, 20000);
        client.Drain(100);
        const bool paired = recorded >= 0 && Count(client, from, "onStartRecord") == 1 &&
                            Count(client, from, "onRecorded") == 1 &&
                            (!softphone || Count(client, from, "onConversationFinish") == 1);
        unpaired += !paired;
        const WavFormat format = ReadWavFormat(file);
        if (!QFile::exists(file) || format.seconds < 0) {
            ++missing;
            std::fprintf(stderr, "call %d: recording missing or unreadable: %s\n", i, qPrintable(file));
            continue;
        }
        const double error = std::fabs(format.seconds - seconds) / seconds;
        worst = std::max(worst, error);
        sumError += error;
        if (error <= 0.01 && paired)
            ++complete;
        else if (error > 0.01) {
            ++incomplete;
            std::fprintf(stderr, "call %d: file %.3f s, call %.3f s\n", i, format.seconds, seconds);
        }
        const long rss = SampleProcess(pid).rssKb;
        if (i == 1)
            rssFirst = rss;
        rssLast = rss;
    }
    const int checked = o.calls - missing;
    std::printf("line %s: %d calls held %d ms, %.1f s each on average\n", qPrintable(o.line), o.calls, o.holdMs,
                wall.elapsed() / 1000.0 / o.calls);
    std::printf("complete recordings: %d; missing: %d; longer or shorter than the call by over 1 %%: %d; "
                "calls without exactly one start and one end: %d\n",
                complete, missing, incomplete, unpaired);
    std::printf("length error: mean %.3f %%, worst %.3f %%\n", checked ? 100 * sumError / checked : 0.0, 100 * worst);
    std::printf("resident memory: %ld kB after the first call, %ld kB after the last\n", rssFirst, rssLast);
    if (process->state() != QProcess::NotRunning)
        service.Stop(*process);
    return complete == o.calls ? 0 : 1;
}
