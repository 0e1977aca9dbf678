// recordcheck.h - what the recording tests of every line ask of a call's
// recording under real conditions of the file system: names already taken,
// and a report that says what the file holds.
#pragma once
#include <QJsonObject>
#include <QString>
#include <QStringList>

// Files named as the recordings of calls to number in the next seconds would
// be, each holding "taken"; the names made.
QStringList TakeRecordNames(const QString &folder, const QString &number, int seconds = 20);
// Each still holds "taken".
void ExpectTakenNamesKept(const QStringList &taken);

// A stopped recording: file is the one onRecorded named, report its body,
// seconds the call as the test timed it, log the service's log after the
// report. The header claims what the file holds, the report says that, the
// file is its owner's alone; a recording on a full disk (fullDisk) is clearly
// short and the agent was told once, any other is complete and told nothing.
void ExpectRecordingReported(const QString &file, const QJsonObject &report, double seconds, bool fullDisk,
                             const QString &log);
