// operations.cpp - the generic path: every operation does nothing until its owner
// overrides it.
#include "operations.h"

#include "pumpwait.h"

#include <QCoreApplication>

OpError LinkOperations::CheckDevice(qint16, bool) { return std::nullopt; }
OpError LinkOperations::SetPlayLevel(int) { return std::nullopt; }
OpError LinkOperations::SetMicVolumn(int) { return std::nullopt; }
OpError LinkOperations::SetSpkVolumn(int) { return std::nullopt; }
// No error can be returned through an int, so a caller can't tell this 0 from a real volume of 0.
int LinkOperations::GetSpkVolumn() { return 0; }
int LinkOperations::GetMicVolumn() { return 0; }
OpError LinkOperations::MergeConfig(const JsonObject &) { return std::nullopt; }
OpError LinkOperations::ApplyConfig(bool, bool) { return std::nullopt; }
OpError LinkOperations::SendDTMF(const QString &) { return std::nullopt; }
OpError LinkOperations::DeleteRedialFile() { return std::nullopt; }
// The command is dropped, not run later, yet the caller sees success.
OpError LinkOperations::QueueDeferred(const QString &, const QString &, int) { return std::nullopt; }
OpError LinkOperations::SetAsrMinWait(int) { return std::nullopt; }
bool LinkOperations::SequencePlaying() { return false; }
OpError LinkOperations::DoStopPlay(const QString &, bool, bool, bool) { return std::nullopt; }
OpError LinkOperations::DoStopPlaySequence() { return std::nullopt; }
// Unlike the nullopt defaults, this 0 means failure: without an override, no login yields an
// account.
int LinkOperations::DoSipLogin(const QString &, const QString &, const QString &) { return 0; }
OpError LinkOperations::DoSipLogout(int) { return std::nullopt; }
OpError LinkOperations::DoHangup(bool, bool) { return std::nullopt; }
OpError LinkOperations::DoOffhook() { return std::nullopt; }
OpError LinkOperations::UnloadClipBoard(bool) { return std::nullopt; }
OpError LinkOperations::LoadClipBoard() { return std::nullopt; }
// An empty string means there is no state to report, so callers must check for it before sending.
QString LinkOperations::CurrentStateNotification() { return {}; }
OpError LinkOperations::HideWindow() { return std::nullopt; }
OpError LinkOperations::ShowWindow() { return std::nullopt; }
OpError LinkOperations::ReleaseAll() { return std::nullopt; }

// The one default that acts; an override replaces both steps unless it calls this version.
void LinkOperations::CloseMainForm()
{
    // Set before the loop is told to stop, so code still running while it unwinds already sees the
    // flag.
    SetExiting();
    // Returns to the caller; the event loop ends only once control gets back to it.
    QCoreApplication::exit(0);
}
