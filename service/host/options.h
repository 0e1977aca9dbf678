// options.h - the service's command line.
#pragma once
#include "startup.h"

#include <QString>
#include <QStringList>

// Reads the command line (the arguments joined by single spaces) into settings.
// Pieces whose value cannot be read leave their setting as it was; each is
// described by one line in the result, for the log.
QStringList ParseCommandLine(const QString &commandLine, StartupSettings &settings);

// The text of the command line as the service sees it: arguments joined by spaces.
QString JoinArguments(const QStringList &arguments);
