// sipagentini.h - the softphone's own small file, config/sipagent<N>.ini under
// the base folder: the local address at the last registration ("Ip") and the
// local SIP port of the last successful start ("Port").
//
// Lines end with CR LF; empty lines and lines starting with "#" are skipped; the
// value is the text between the first and the second "="; the first line of a key
// wins. Written back as key=value lines joined by CR LF, without a final line
// break, every key read kept in its order and new keys after them.
#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class SipAgentIni {
public:
    static constexpr int kDefaultPort = 5060;

    static SipAgentIni Parse(const QByteArray &bytes);
    QByteArray Format() const;

    // The file of this service instance.
    static QString PathFor(const QString &baseFolder, int instanceIndex);
    // Reads path (a missing or unreadable file reads as empty).
    static SipAgentIni Load(const QString &path);
    // Writes path, creating its folder; false when it cannot be written.
    bool Save(const QString &path) const;

    QString Value(const QString &key) const;
    void Set(const QString &key, const QString &value);
    int Port() const;

private:
    QList<QPair<QString, QString>> entries;
};
