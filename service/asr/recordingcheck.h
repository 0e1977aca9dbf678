// recordingcheck.h - whether a recording can be given to the recognition session
// as it is: the session reads 8 kHz 16-bit mono samples after a fixed header, so
// a WAV file of another form, a file without audio or one cut short is named to
// the technician instead of giving empty or garbled results.
#pragma once
#include <QByteArray>
#include <QString>

enum class RecordingFault { None, Missing, Unreadable, Empty, Truncated, CutShort, WrongFormat };

struct RecordingCheck {
    RecordingFault fault = RecordingFault::None;
    QString detail; // the form found, for WrongFormat ("44100 Hz, 2 声道, 16 位")

    // Whether the session can run the file (a recording cut short runs with what it has).
    bool Runnable() const { return fault == RecordingFault::None || fault == RecordingFault::CutShort; }
};

// Judges the first bytes of a file of fileSize bytes. A file that starts as a WAV
// file ("RIFF....WAVE") must be PCM, 8 kHz, 16-bit, mono with a data chunk;
// anything else is taken as raw audio after headerSize bytes.
RecordingCheck CheckRecordingBytes(const QByteArray &head, qint64 fileSize, int headerSize);

// CheckRecordingBytes on the file at path; Missing or Unreadable when it cannot be read.
RecordingCheck CheckRecording(const QString &path, int headerSize);

// The line the test tool shows for a fault (without line end); empty for None.
QString RecordingFaultLine(const RecordingCheck &check, const QString &path);
