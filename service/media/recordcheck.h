// recordcheck.h - what a recording's file holds once it is stopped, whether
// the recording broke off, and the texts that tell the agent about a call that
// goes unrecorded or whose recording broke off. Apart from InspectRecording and
// FaultOfBrokenRecording, which look at the file system, these are pure.
#pragma once
#include <QString>

// A recording's file as it lies on disk.
struct RecordedFile {
    bool exists = false;
    qint64 heldMs = 0; // the audio the file holds
};
RecordedFile InspectRecording(const QString &path);

// A recording of a call that lasted elapsedSeconds (whole seconds of the wall
// clock, so up to a second either way) broke off when its file holds clearly
// less: more than two seconds short, or no file at all.
bool BrokeOff(qint64 elapsedSeconds, const RecordedFile &file);

enum class RecordFault {
    NotStarted,  // the line refused the start
    PathTooLong, // the path does not fit what the line takes
    DiskFull,    // the file system has no room left
    FileGone,    // the file (or its folder) is no longer there
    WriteFailed, // any other failure to write on
};

// Why a recording whose file holds less than the call broke off: from what the
// file system of its folder says now.
RecordFault FaultOfBrokenRecording(const QString &path, const RecordedFile &file);

// The text the agent is told: heldSeconds is what a broken-off recording keeps.
QString RecordFaultText(RecordFault fault, const QString &path, qint64 heldSeconds = 0);
