// display.h - a private X server, for what only a window shows.
#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>

class Display {
public:
    Display();  // starts Xvfb on a free display number
    ~Display();
    // Titles of the visible windows whose title contains part.
    QStringList VisibleTitles(const QString &part) const;
    // Ends the X server at once, as a session that ends or a server that dies.
    void Kill();
    QString name; // ":N", empty when no server could start

private:
    QProcess server;
};
