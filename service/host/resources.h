// resources.h - files that ship inside the service program and are written out
// next to it, and the four-number versions that decide when to write them.
#pragma once
#include <QString>
#include <array>
#include <optional>

using Version = std::array<int, 4>;

// "1.0.0.55" -> {1,0,0,55}; missing parts count as 0; nothing when a part is not a number.
std::optional<Version> ParseVersion(const QString &text);

// <0, 0, >0 as a is lower, equal or higher than b: the first differing part decides.
int CompareVersions(const Version &a, const Version &b);

// The version a shipped library or program carries: the text after the marker
// "DHVERSION:" inside the file (dialhost/versionmarker.h). Nothing when the file is missing or carries none.
std::optional<Version> FileVersion(const QString &path);

// Writes bytes to path through a temporary file renamed over it: path is either
// the old file or the whole new one. Programs and libraries (ELF) are made
// executable. False when the file cannot be written; path is then unchanged.
bool WriteWholeFile(const QString &path, const QByteArray &bytes);

// Writes the embedded entry named by target's file name in capitals over target
// (a relative target lies in the program folder). False when there is no such
// entry or the file cannot be written (the old file then stays).
bool ExtractResource(const QString &target);
