// asrtest.h - the recognition test tool without its window: runs of the
// recognition session over recorded files with the engine chosen, the results as
// text lines. The window (service/ui/fserver2.*) and the headless folder run use it.
#pragma once
#include "recognizer.h"

struct ConfigValues;

#include <QObject>
#include <QString>
#include <QStringList>

class AsrTestRun : public QObject {
    Q_OBJECT
public:
    // Takes the recognition settings from values (TestModeValues in the test mode).
    explicit AsrTestRun(const ConfigValues &values);

    Recognizer recognizer;
    bool stopRequested = false;
    bool running = false;

    // The file patterns of the file list.
    static QStringList Patterns() { return {"*.pcm", "*.wav", "*.ogg"}; }

    struct Source {
        QString path;    // the file to run; empty when there is none
        QString problem; // what is wrong with the chosen file, one line without line end; empty when nothing
    };
    // The source to test for a chosen file: quotes removed, an .ogg converted to
    // its .pcm; no path when the file (or the converted one) is missing or cannot
    // be run as 8 kHz 16-bit mono audio.
    Source PrepareSource(const QString &chosen) const;

    // The option shown for an engine choice: 1 cloud, 0 online, 2 local (below 0).
    static int OptionOf(int engineChoice) { return engineChoice == 1 ? 1 : engineChoice == 0 ? 0 : 2; }

    // Engine type for an option: 0 online, 1 cloud, 2 local (-1 with system-local
    // recognition, else -2).
    void ChooseEngine(int option);

    // One run over recognizer.session.asrSourceFile with the engine chosen.
    void RunRecognition();

    // The headless form: every matching file of a folder (or the one file), in
    // name order. Returns the lines the window would show, and one line for each
    // file that could not be run.
    QStringList RunAll(const QString &folderOrFile);

signals:
    void output(const QString &text); // lines for the results box, each ending in CR LF
    void runningChanged(bool running);
};
