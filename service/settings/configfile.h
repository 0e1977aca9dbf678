// configfile.h - config.ini, the service's configuration file, and merging tables
// into the settings table.
//
// The file is text in the 8-bit code page (codepage.h) with lines ended by CR LF
// (a lone CR or LF is part of the line). Each line is a key, "=" and a value:
// - the value is the text between the first and the second "=" (the rest of the
//   line after a second "=" is dropped); key and value are kept with their blanks;
// - a line without "=", an empty key or a key that starts with "#" is skipped;
// - the first line with a key wins (keys compared exactly, case included).
// Values are stored as JSON strings; they are converted when read (configvalue.h).
#pragma once
#include "json.h"

#include <QByteArray>
#include <QString>
#include <optional>

JsonObject ParseConfigIni(const QByteArray &bytes);

// Reads and parses the file; nullopt when it cannot be read.
std::optional<JsonObject> LoadConfig(const QString &path);

// Copies every key and value of table into settings: existing keys take the new
// value, new keys are added, nothing is removed. A key longer than kMaxNameChars or
// a value longer than kMaxTextChars (valuelimits.h) is skipped with a log line;
// false when one was.
bool MergeConfig(const JsonObject &table, JsonObject &settings);
// The same into the service's settings table.
bool MergeConfig(const JsonObject &table);
