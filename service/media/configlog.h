// configlog.h - the settings log of a robot-call conversation.
#pragma once
#include <QString>

// Every entry of the settings table, "key=value" a line in the table's order,
// CR LF after each, in the code page; secret values masked. Overwrites the file.
bool WriteConfigLog(const QString &path);

