/*
 * Runs sox and soxi as child processes and turns the text they print into numbers. WriteTone,
 * ReadWavFormat and MeasureStretch all go through RunTool, which hands back text but no exit
 * status. A failed call therefore shows only as output that does not parse, and the -1 defaults of
 * the result structs are left standing to report it. NotifiedPath runs nothing and only decodes a
 * message.
 */
#include "audiocheck.h"

#include <QProcess>
#include <QRegularExpression>

QString RunTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAll());
}

bool WriteTone(const QString &path, double seconds, int hertz, int rate)
{
    RunTool("sox", {"-n", "-r", QString::number(rate), "-b", "16", "-c", "1", path, "synth", QString::number(seconds),
                    "sine", QString::number(hertz)});
    // Success is judged by reading the file back: if soxi cannot read it, seconds stays -1 and the
    // result is false.
    return ReadWavFormat(path).seconds > 0;
}

WavFormat ReadWavFormat(const QString &path)
{
    WavFormat format;
    bool ok = false;
    const double seconds = RunTool("soxi", {"-D", path}).trimmed().toDouble(&ok);
    if (!ok)
        return format;
    format.seconds = seconds;
    format.rate = RunTool("soxi", {"-r", path}).trimmed().toInt();
    format.channels = RunTool("soxi", {"-c", path}).trimmed().toInt();
    format.bits = RunTool("soxi", {"-b", path}).trimmed().toInt();
    format.encoding = RunTool("soxi", {"-e", path}).trimmed();
    return format;
}

Loudness MeasureStretch(const QString &path, double from, double length)
{
    QStringList arguments{path, "-n", "trim", QString::number(from)};
    if (length > 0)
        arguments << QString::number(length);
    arguments << "stat";
    const QString report = RunTool("sox", arguments);
    Loudness loudness;
    const auto rms = QRegularExpression(R"(RMS\s+amplitude:\s+([0-9.]+))").match(report);
    if (rms.hasMatch())
        loudness.rms = rms.captured(1).toDouble();
    const auto hertz = QRegularExpression(R"(Rough\s+frequency:\s+(-?[0-9]+))").match(report);
    if (hertz.hasMatch())
        loudness.hertz = hertz.captured(1).toInt();
    return loudness;
}

QString NotifiedPath(const QJsonObject &message)
{
    const QString url = QString::fromUtf8(
        QByteArray::fromBase64(message.value("body").toObject().value("url64").toString().toLatin1()));
    return url.startsWith("file://") ? url.mid(7) : QString();
}
