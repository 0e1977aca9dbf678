// display.h - a private X server, for what only a window shows; with a window
// manager when asked, as on an agent's desktop.
#pragma once
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

class Display {
public:
    // Starts Xvfb on a display number it finds free (and openbox on it when windowManager
    // is set and openbox is installed).
    explicit Display(bool windowManager = false);
    ~Display();
    // Titles of the visible windows whose title contains part.
    QStringList VisibleTitles(const QString &part) const;
    // Ends the X server at once, as a session that ends or a server that dies.
    void Kill();
    // Asks the window manager to close the window, as its close button does (the
    // window is activated and given openbox's close key, Alt+F4).
    void CloseByWindowManager(quint64 window) const;
    // The id of the first visible window whose title contains part; 0 when none.
    quint64 WindowId(const QString &part) const;
    // A picture of the window as the X server shows it; null when it cannot be had.
    QImage Grab(quint64 window) const;
    // Where the window is on the screen, and the screen's size.
    QRect Geometry(quint64 window) const;
    QSize ScreenSize() const;
    // The window that owns the clipboard, as the X server has it now; 0 for none.
    // Asked without a request to the owner, so a copying program counts no read.
    quint32 ClipboardOwner() const;
    // A property of the window as xprop prints it ("_NET_WM_STATE(ATOM) = ...").
    QString Property(quint64 window, const QString &property) const;
    QString name; // ":N", empty when no server could start
    bool managed = false; // a window manager runs on it

private:
    QString Xdotool(const QStringList &arguments) const { return Run("xdotool", arguments); }
    QString Run(const QString &program, const QStringList &arguments) const;

    QProcess server;
    QProcess windowManager;
};
