/*
 * Gives a test a private X screen and the means to look at and drive the windows on it. The
 * constructor starts Xvfb, waits for its display number and socket, and only then sets the name;
 * an empty name means that no screen came up. The window manager and the tools are started with
 * DISPLAY set to that name, so they never touch the desktop of the user. Most queries read a
 * tool's text output, while the clipboard's owner is asked over xcb.
 */
#include "display.h"

#include "service.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QMap>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <xcb/xcb.h>

Display::Display(bool withWindowManager)
{
    // The server takes the first free display number itself (its lock file made
    // atomically) and writes it out: two tests starting at once never share one.
    server.setStandardErrorFile(QProcess::nullDevice());
    // The number comes on standard output, descriptor 1. With -noreset the server keeps its state
    // when its last client leaves, which happens often here as each tool is a short-lived client.
    server.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-noreset"});
    QByteArray number;
    // Ten seconds for the whole number, not for each read. It may come in pieces, and only the
    // newline shows that it is complete: "1" could be the start of "12".
    const QDeadlineTimer deadline(10000);
    if (server.waitForStarted())
        while (!number.endsWith('\n') && server.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            number += server.readAllStandardOutput();
    if (number.endsWith('\n')) {
        // For the number 99 this waits for /tmp/.X11-unix/X99 and then sets the name ":99".
        const QString socket = "/tmp/.X11-unix/X" + QString::fromLatin1(number.trimmed());
        if (WaitUntil([&] { return QFile::exists(socket); }, 5000))
            name = ":" + QString::fromLatin1(number.trimmed());
    }
    if (name.isEmpty() || !withWindowManager || QStandardPaths::findExecutable("openbox").isEmpty())
        return;
    // A process environment set on QProcess replaces the inherited one, so it starts as a copy and
    // only DISPLAY is changed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", name);
    windowManager.setProcessEnvironment(env);
    windowManager.setStandardErrorFile(QProcess::nullDevice()); // its note of the missing desktop menu
    windowManager.start("openbox", {"--sm-disable"});
    // It manages the screen once its check window shows on the root window.
    managed = windowManager.waitForStarted() &&
              WaitUntil([&] { return !Xdotool({"search", "--class", "openbox"}).isEmpty(); }, 5000);
}

Display::~Display()
{
    // The window manager goes first, while its server still runs.
    for (QProcess *process : {&windowManager, &server}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        process->waitForFinished();
    }
}

quint32 Display::ClipboardOwner() const
{
    // xcb_connect returns an object even when it fails, so the error is asked for separately and
    // the disconnect below is needed in both cases.
    xcb_connection_t *c = xcb_connect(name.toLocal8Bit().constData(), nullptr);
    quint32 owner = 0;
    if (!xcb_connection_has_error(c)) {
        const char atomName[] = "CLIPBOARD";
        // The length leaves out the closing zero: 9 for CLIPBOARD.
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof atomName - 1, atomName), nullptr);
        if (atom) {
            if (xcb_get_selection_owner_reply_t *reply =
                    xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr)) {
                // Stays 0 when nobody owns the clipboard, and equally when the connection or a
                // request failed.
                owner = reply->owner;
                free(reply);
            }
            free(atom);
        }
    }
    xcb_disconnect(c);
    return owner;
}

QString Display::Run(const QString &program, const QStringList &arguments) const
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", name);
    tool.setProcessEnvironment(env);
    tool.start(program, arguments);
    // Waits 30 seconds at most, Qt's default. The exit code is not passed on: a tool that fails
    // gives whatever it had printed, often an empty text.
    tool.waitForFinished();
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

QRect Display::Geometry(quint64 window) const
{
    // X=..., Y=..., WIDTH=..., HEIGHT=... a line each
    QMap<QString, int> values;
    for (const QString &line : Xdotool({"getwindowgeometry", "--shell", QString::number(window)}).split('\n'))
        values[line.section('=', 0, 0)] = line.section('=', 1).toInt();
    // A key that is missing counts as 0, so a window that is gone gives an empty rectangle.
    return {values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT")};
}

QSize Display::ScreenSize() const
{
    const QStringList size = Xdotool({"getdisplaygeometry"}).split(' ');
    return size.size() == 2 ? QSize(size[0].toInt(), size[1].toInt()) : QSize();
}

QString Display::Property(quint64 window, const QString &property) const
{
    return Run("xprop", {"-id", QString::number(window), property});
}

void Display::Kill()
{
    // The killed server's socket file stays behind; the next server given its
    // number replaces it. Removing it here could remove the socket of another
    // test's server that has taken the number in the meantime.
    server.kill();
    // Once this returns, the server counts as not running and the destructor passes over it.
    server.waitForFinished();
}

void Display::CloseByWindowManager(quint64 window) const
{
    // The key goes to whichever window has the focus, so --sync has to wait for the activation
    // first.
    Xdotool({"windowactivate", "--sync", QString::number(window), "key", "--clearmodifiers", "alt+F4"});
}

QStringList Display::VisibleTitles(const QString &part) const
{
    return Xdotool({"search", "--onlyvisible", "--name", part, "getwindowname", "%@"}).split('\n', Qt::SkipEmptyParts);
}

quint64 Display::WindowId(const QString &part) const
{
    // Takes the first match; with none, the empty text converts to 0.
    return Xdotool({"search", "--onlyvisible", "--name", part}).section('\n', 0, 0).toULongLong();
}

QImage Display::Grab(quint64 window) const
{
    QTemporaryDir dir;
    const QString file = dir.filePath("window.png");
    QProcess grab;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", name);
    grab.setProcessEnvironment(env);
    grab.start(QString(PROGRAM_DIR) + "/xgrab", {QString::number(window), file});
    if (!grab.waitForFinished() || grab.exitCode() != 0)
        return {};
    // The image is read in before the temporary folder and its file are removed on return.
    return QImage(file);
}
