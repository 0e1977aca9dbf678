/*
 * Runs recorded files through a recognizer and reports the progress and results as signals. Each
 * run sets its own switches, logs the engines in, opens the source and then alternates reading and
 * feeding blocks until the source ends, a feed fails or a stop is requested. A scope guard undoes
 * the set-up on every way out. The folder run repeats this per file and collects the emitted
 * lines.
 */
#include "asrtest.h"

#include "asrsettings.h"
#include "oggconvert.h"
#include "pumpwait.h"
#include "startup.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

// The test engine is set last, because ConfigureRecognizer writes the engine type from the general
// settings.
AsrTestRun::AsrTestRun(const ConfigValues &values)
{
    const StartupSettings &startup = Startup();
    ConfigureRecognizer(recognizer, values, startup);
    recognizer.session.engineType = startup.asrTestEngine;
}

QString AsrTestRun::PrepareSource(const QString &chosen)
{
    QString source = QString(chosen).remove('"');
    if (QFileInfo(source).suffix().compare("ogg", Qt::CaseInsensitive) == 0)
        source = ConvertOggToPcm(source);
    return QFileInfo(source).isFile() ? source : QString();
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
    // The lambda holds a reference to the local list, so the connection must be removed before
    // this method returns.
    const auto connection = connect(this, &AsrTestRun::output, this, [&lines](const QString &text) { lines << text; });
    QStringList files;
    const QFileInfo target(QString(folderOrFile).remove('"'));
    if (target.isDir()) {
        for (const QFileInfo &file : QDir(target.filePath()).entryInfoList(Patterns(), QDir::Files, QDir::Name))
            files << file.filePath();
    } else {
        files << target.filePath();
    }
    QStringList done; // an .ogg and the .pcm made from it are one recording
    for (const QString &file : files) {
        const QString source = PrepareSource(file);
        // RunRecognition clears stopRequested only when it starts, so a stop made during one file
        // is still set here and skips the remaining ones.
        if (source.isEmpty() || stopRequested || done.contains(source))
            continue;
        done << source;
        recognizer.session.asrSourceFile = source;
        RunRecognition();
    }
    disconnect(connection);
    return lines;
}
