// errortables.h - the cloud services' error codes as texts for the agent, and the
// operator boxes that show them.
//
// Each table is a text file in the program folder (mh_errorcode.ini for the
// call-centre service, ry_errorcode.ini for the callback service): UTF-8, a
// byte-order mark skipped, CR LF lines "code text". A missing file is written
// from the copy embedded in the service. The table is read at the first lookup;
// while it cannot be read, every lookup tries again.
#pragma once
#include <QHash>
#include <QString>

class CountdownBox;

class ErrorTable {
public:
    // fileName: in the program folder, or an absolute path.
    explicit ErrorTable(QString fileName) : fileName(std::move(fileName)) {}
    // The text of code, empty when the table has no row for it.
    QString Text(int code);

private:
    bool Load();

    QString fileName;
    bool loaded = false;
    QHash<QString, QString> rows; // "K" + code -> text
};

// The two tables of the running service.
ErrorTable &MiHuaErrors();
ErrorTable &CallbackErrors();
QString MiHuaErrorText(int code);
QString CallbackErrorText(int code);

// The boxes: "米话API接口返回错误号(code):" and the call-centre text;
// "融营API接口返回错误号(code):" and the callback text, or message when the table
// has no row for the code.
QString MiHuaErrorMessage(int code);
QString CallbackErrorMessage(int code, const QString &message);
void ShowMiHuaError(CountdownBox &box, int code);
void ShowCallbackError(CountdownBox &box, int code, const QString &message);
