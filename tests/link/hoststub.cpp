// TEMPORARY test-only stand-in for the host functions until svc_host lands. Not committed.
#include "codepage.h"
#include "log.h"
#include "msclock.h"
#include "pumpwait.h"
#include "startup.h"
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QElapsedTimer>
#include <cstdio>
// Supplies the host functions with small Qt equivalents, so the link tests can run without the
// service around them. The log and print calls end in TraceLine, which writes to stderr when
// STUB_TRACE is set. The exit flag and the Startup() settings are process-wide and carry over from
// one test to the next.
static bool g_exit = false;
bool Exiting() { return g_exit; }
void SetExiting() { g_exit = true; }
void PumpWait(int ms) { QEventLoop loop; QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit); loop.exec(); }
void ProcessPending() { QCoreApplication::processEvents(); }
// The timer starts inside the first call, so that call returns about 0 and later ones count from
// there.
uint32_t MsClock() { static QElapsedTimer t = [] { QElapsedTimer x; x.start(); return x; }(); return uint32_t(t.elapsed()); }
// The larger value comes first in the subtraction, so the unsigned result cannot wrap: (3, 10) and
// (10, 3) both give 7.
uint32_t MsDistance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }
QByteArray ToAnsi(const QString &t) { return t.toUtf8(); }
QString FromAnsi(const QByteArray &b) { return QString::fromUtf8(b); }
void TraceLine(const QStringList &t) { if (getenv("STUB_TRACE")) fprintf(stderr, "TRACE %s\n", qPrintable(t.join('\t'))); }
void VerboseLine(const QString &t) { TraceLine(QStringList{t}); }
void PrintInForm(const QString &t) { TraceLine(QStringList{t}); }
void showMsg(const QString &t, bool p) { if (p) PrintInForm(t); }
void LogMsg(const QString &t) { TraceLine(QStringList{t}); }
StartupSettings &Startup() { static StartupSettings s; return s; }
