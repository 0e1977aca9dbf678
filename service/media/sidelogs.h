// sidelogs.h - the small files beside the recordings: the settings log of a
// robot-call conversation and the redial file of the softphone.
#pragma once
#include <QString>

// Every entry of the settings table, "key=value" a line in the table's order,
// CR LF after each, in the code page; secret values masked. Overwrites the file.
bool WriteConfigLog(const QString &path);

// last_call_id.txt in the program folder: the number of the outgoing softphone
// call in progress, redialled after the softphone registers again. Errors are
// ignored; a missing or unreadable file reads as empty.
QString LastCallFilePath();
void SaveLastCallNumber(const QString &number);
QString ReadLastCallNumber();
void DeleteLastCallNumber();
