// log.h - the service's diagnostics: the daily log file, the output box of the
// service window and the trace viewer.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <utility>
#include <vector>

// Joins the texts with tabs and writes one log file line (and sends it to the
// trace viewer when one is attached).
void TraceLine(const QStringList &texts);
template <typename... Texts>
void TraceLine(const QString &first, const Texts &...rest)
{
    TraceLine(QStringList{first, QString(rest)...});
}

// Log lines are written to the file by a writer thread, in order, a few milliseconds
// after TraceLine returns. FlushLog returns once every line traced so far is in the
// file; exit(), the crash handler, and starting or showing the trace viewer flush too.
// Code that ends the process with _exit calls FlushLog first.
void FlushLog();

// TraceLine only while verbose logging is on.
void VerboseLine(const QString &text);

// Writes the text to the log and to the output box of the service window.
void PrintInForm(const QString &text);

// PrintInForm of the time-prefixed text, when prompt is true.
void showMsg(const QString &text, bool prompt);

// Logs the text, then shows it time-prefixed.
void LogMsg(const QString &text);

// Writes folder + "configs.log": one "key=value" line per entry, in order.
void WriteConfigLog(const std::vector<std::pair<QString, QString>> &table, const QString &folder);

// The folder the "open log" button opens; created when missing. In AI mode it is
// the log folder of the sibling program of the active line (softphone or not).
QString GetLogFileFolder(bool softphoneLine);

// Where the output box lines go (the service window installs it).
void SetOutputBox(std::function<void(const QString &)> append);

// Opens the log file at path for the lines that follow (closes the one open).
void OpenLogFile(const QString &path);
QString LogFilePath();

// "log-" + index + "_" + yyyy-MM-dd + ".log" for today.
QString LogFileName(int instanceIndex);

// Switches to today's file when the date changed since the file was opened.
void SwitchLogDay(int instanceIndex);

// Starts the trace viewer program when needed and attaches the link to it.
void StartTraceViewer();
// Asks the attached trace viewer to show its window.
void BringTraceViewerForward();

// The per-user name of the trace viewer's local socket.
QString TraceViewerSocketName();
