// audiocheck.h - what the end-to-end tests ask of sound files, answered by sox:
// tones to play, a WAV file's format, length and loudness, and the path a
// recording or playback notification names.
#pragma once
#include <QJsonObject>
#include <QString>
#include <QStringList>

// Runs a program to its end (30 s at most); its output and errors together.
QString RunTool(const QString &program, const QStringList &arguments);

// Writes a sine tone made by sox: 16-bit mono PCM at the rate given.
bool WriteTone(const QString &path, double seconds, int hertz, int rate = 8000);

struct WavFormat {
    int rate = 0;
    int channels = 0;
    int bits = 0;
    QString encoding; // as soxi names it, "Signed Integer PCM" for 16-bit PCM
    double seconds = -1;
};
// The header's view of a WAV file, read by soxi; seconds -1 when soxi cannot read it.
WavFormat ReadWavFormat(const QString &path);

// RMS amplitude (0..1) and sox's rough frequency of a stretch of a file
// (from `from` seconds, `length` seconds long; length 0: to the end); rms -1 when unreadable.
struct Loudness {
    double rms = -1;
    int hertz = 0;
};
Loudness MeasureStretch(const QString &path, double from = 0, double length = 0);

// The path a notification's url64 names ("file://" + path); empty when it is no file URL.
QString NotifiedPath(const QJsonObject &message);
