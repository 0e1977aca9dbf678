#include "asrtest.h"

#include "asrsettings.h"
#include "oggconvert.h"
#include "pumpwait.h"
#include "recordingcheck.h"
#include "startup.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

AsrTestRun::AsrTestRun(const ConfigValues &values)
{
    const StartupSettings &startup = Startup();
    ConfigureRecognizer(recognizer, values, startup);
    // As the window shows it: the option of the choice, below 0 the local one.
    ChooseEngine(OptionOf(startup.asrTestEngine));
}

AsrTestRun::Source AsrTestRun::PrepareSource(const QString &chosen) const
{
    const QString path = QString(chosen).remove('"');
    QString source = path;
    if (QFileInfo(path).suffix().compare("ogg", Qt::CaseInsensitive) == 0) {
        if (!QFileInfo(path).isFile())
            return {{}, RecordingFaultLine({RecordingFault::Missing, {}}, path)};
        if (FfmpegProgram().isEmpty())
            return {{}, "未找到ffmpeg，无法转换Ogg文件:" + path};
        source = ConvertOggToPcm(path);
        if (!QFileInfo(source).isFile())
            return {{}, "ffmpeg无法读取Ogg文件:" + path};
    }
    const RecordingCheck check = CheckRecording(source, recognizer.session.HeaderSize());
    return {check.Runnable() ? source : QString(), RecordingFaultLine(check, source)};
}

void AsrTestRun::ChooseEngine(int option)
{
    recognizer.session.engineType = option == 0   ? kAsrOnline
                                    : option == 1 ? kAsrCloud2
                                    : recognizer.config.useSystemLocalASR ? kAsrLocalSystem
                                                                          : kAsrGrammar;
}

void AsrTestRun::RunRecognition()
{
    AsrSession &session = recognizer.session;
    // Kept as a copy because PrepareLocalGrammar can change session.engineType, while the label
    // and the clean-up depend on the engine chosen at the start. Negative types are the local
    // engines.
    const int engine = session.engineType;
    stopRequested = false;
    running = true;
    emit runningChanged(true);
    AsrSwitches &sw = session.switches;
    // These replace the configured switches and must be set before OpenRecordHandle, which uses
    // them to decide which files to create. For the grammar engine PrepareLocalGrammar later puts
    // the local profile over some of them.
    sw.saveFineRecord = true;
    sw.removeNoise = engine != kAsrLocalSystem;
    sw.overSample = engine == kAsrOnline;
    sw.eosTimeoutMs = 800;
    sw.asrSilenceSkip = true;
    sw.saveSplitFineRecord = true;

    // Covers the early return too, so a source that does not open still logs the engines out and
    // reports the end of the run.
    const auto finish = qScopeGuard([&] {
        if (engine < 0)
            session.grammarReady = false;
        if (engine == kAsrGrammar)
            session.consumedBytes = 0;
        session.CloseRecordHandle();
        recognizer.CloseAsrEngines();
        running = false;
        emit runningChanged(false);
    });
    const QString source = session.asrSourceFile;
    recognizer.InitAsrEngines();
    if (source.isEmpty() || !session.OpenRecordHandle())
        return;
    if (engine < 0)
        recognizer.PrepareLocalGrammar();
    emit output("开始识别:" + source + "\r\n");
    const QString label = engine < 0 ? "本地识别结果:" : engine == kAsrOnline ? "讯飞识别结果:" : "阿里识别结果:";
    while (!stopRequested && !Exiting()) {
        AsrBlock block;
        if (session.ReadAsrBlock(true, block) != AsrRead::More)
            break;
        QString text;
        const int fed = recognizer.FeedAsrEngine(block, text);
        if (fed == 1)
            emit output(label + text + "\r\n");
        if (fed < 0)
            break;
        PumpWait(50);
        // A second run started inside this one's wait has closed the session.
        if (!session.IsOpen())
            break;
    }
    emit output("结束识别:" + source + "\r\n");
}

QStringList AsrTestRun::RunAll(const QString &folderOrFile)
{
    QStringList lines;
    const auto connection = connect(this, &AsrTestRun::output, this, [&lines](const QString &text) { lines << text; });
    QStringList files;
    const QFileInfo target(QString(folderOrFile).remove('"'));
    if (target.isDir()) {
        for (const QFileInfo &file : QDir(target.filePath()).entryInfoList(Patterns(), QDir::Files, QDir::Name))
            files << file.filePath();
    } else {
        files << target.filePath();
    }
    QStringList done; // an .ogg and the .pcm made from it (or meant to be) are one recording
    for (const QString &file : files) {
        if (stopRequested)
            break;
        if (done.contains(file))
            continue;
        const Source source = PrepareSource(file);
        const QFileInfo chosen(file);
        done << chosen.dir().filePath(chosen.completeBaseName() + ".pcm");
        if (!source.problem.isEmpty())
            emit output(source.problem + "\r\n");
        if (source.path.isEmpty())
            continue;
        recognizer.session.asrSourceFile = source.path;
        RunRecognition();
    }
    disconnect(connection);
    return lines;
}
