// tracer - a window that shows the trace lines of the running service.
//
// The service connects to the per-user local socket and sends messages framed by
// a 32-bit little-endian length: a type byte (0 a line, 1 show the window), then
// for a line the fields "program|@@|process|@@|thread|@@|yyyyMMdd hhmmss|@@|texts".
// Options: --minimized starts the window minimised; --print also writes every
// line to standard output.
#include "codepage.h"
#include "log.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPlainTextEdit>

#include <cstdio>

namespace {

QString DisplayLine(const QByteArray &record)
{
    const QStringList fields = FromAnsi(record).split("|@@|");
    if (fields.size() < 5)
        return FromAnsi(record);
    QString texts = fields.mid(4).join("|@@|");
    if (texts.endsWith('\t'))
        texts.chop(1);
    return fields[3] + ' ' + fields[0] + '[' + fields[1] + ':' + fields[2] + "] " + texts;
}

class Viewer : public QPlainTextEdit {
public:
    explicit Viewer(bool print) : print(print)
    {
        setReadOnly(true);
        setWindowTitle("tracer");
        resize(900, 500);
        QObject::connect(&server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *peer = server.nextPendingConnection()) {
                QObject::connect(peer, &QLocalSocket::readyRead, this, [this, peer] { Read(peer); });
                QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            }
        });
    }

    bool Listen()
    {
        QLocalSocket probe;
        probe.connectToServer(TraceViewerSocketName());
        if (probe.waitForConnected(500))
            return false; // another viewer serves this user
        QLocalServer::removeServer(TraceViewerSocketName());
        server.setSocketOptions(QLocalServer::UserAccessOption);
        return server.listen(TraceViewerSocketName());
    }

private:
    void Read(QLocalSocket *peer)
    {
        QByteArray &buffer = buffers[peer];
        buffer += peer->readAll();
        while (buffer.size() >= 4) {
            quint32 length = 0;
            for (int i = 0; i < 4; ++i)
                length |= quint32(uchar(buffer[i])) << (8 * i);
            if (buffer.size() < qsizetype(4 + length))
                break;
            const QByteArray message = buffer.mid(4, length);
            buffer.remove(0, 4 + length);
            if (message.isEmpty())
                continue;
            if (message[0] == 1) {
                showNormal();
                raise();
                activateWindow();
                continue;
            }
            const QString line = DisplayLine(message.mid(1));
            appendPlainText(line);
            if (print) {
                std::printf("%s\n", line.toUtf8().constData());
                std::fflush(stdout);
            }
        }
    }

    bool print;
    QLocalServer server;
    QHash<QLocalSocket *, QByteArray> buffers;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    Viewer viewer(args.contains("--print"));
    if (!viewer.Listen())
        return 1; // another viewer serves this user
    if (args.contains("--minimized"))
        viewer.showMinimized();
    else
        viewer.show();
    return app.exec();
}
