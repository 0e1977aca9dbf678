// redialfile.h - last_call_id.txt in the program folder: the number of the
// outgoing softphone call in progress, redialled after the softphone registered
// again. One line, the number and CR LF, in the code page. Errors are ignored (an
// unreadable file reads as empty).
#pragma once
#include <QString>

void SaveLastCallNumber(const QString &number);
// The number: NUL characters removed, blanks trimmed, CR and LF removed.
QString ReadLastCallNumber();
void DeleteLastCallNumber();
