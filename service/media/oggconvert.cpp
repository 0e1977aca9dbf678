#include "oggconvert.h"

#include "folders.h"
#include "log.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace {
constexpr int kConvertLimitMs = 15000;
}

QString FfmpegProgram()
{
    const QString beside = ProgramFolder() + "ffmpeg";
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStandardPaths::findExecutable("ffmpeg");
}

QString ConvertOggToPcm(const QString &path)
{
    const QFileInfo info(path);
    const QString stem = info.dir().filePath(info.completeBaseName());
    const QString in = stem + ".ogg";
    const QString out = stem + ".pcm";
    QFile::remove(out);

    const QString program = FfmpegProgram();
    if (program.isEmpty()) {
        TraceLine("ffmpeg not found, cannot convert:", in);
        return out;
    }
    // An argument list, never a shell: the file names reach ffmpeg as they are.
    QProcess ffmpeg;
    // Its messages go to the log on failure, never to the terminal of a run over many files.
    ffmpeg.setStandardOutputFile(QProcess::nullDevice());
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    QEventLoop loop;
    QObject::connect(&ffmpeg, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&ffmpeg, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    ffmpeg.start(program, {"-nostdin", "-hide_banner", "-loglevel", "error", "-i", in, "-acodec", "pcm_s16le", "-f", "s16le", "-ac", "1", "-ar", "8000", out});
    limit.start(kConvertLimitMs);
    if (ffmpeg.state() != QProcess::NotRunning)
        loop.exec();

    if (ffmpeg.state() != QProcess::NotRunning) {
        // Overdue: a half-written file would pass for the whole recording.
        ffmpeg.kill();
        ffmpeg.waitForFinished(1000);
        QFile::remove(out);
        TraceLine("ffmpeg did not finish in time:", in);
    } else if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        QFile::remove(out);
        TraceLine("ffmpeg failed:", in, QString::number(ffmpeg.exitCode()),
                  QString::fromLocal8Bit(ffmpeg.readAllStandardError()).trimmed());
    }
    return out;
}
