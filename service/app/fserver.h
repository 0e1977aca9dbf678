// fserver.h - the service's main object: owns the state of the line and the
// subsystems for the life of the process, and runs start-up and shutdown.
#pragma once
#include <QObject>
#include <QString>
#include <memory>

class ClientLink;
class LinkOperations;
class ServerWindow;

class FServer : public QObject {
    Q_OBJECT
public:
    FServer();
    ~FServer() override;

    // The load handler: runs once, shown or hidden.
    void Load(bool show);

    // A close by the program or the system: exiting, release, orderly exit.
    void CloseByProgram();

    // Releases devices, the client link and the clipboard; the process goes on.
    void ReleaseAll();

    ServerWindow &Window() { return *window; }

    QString ownNumber;     // the line's own number, saved at exit
    QString recordsFolder; // where recordings go, ends with "/"

private:
    void Unload();

    std::unique_ptr<ServerWindow> window;
    std::unique_ptr<LinkOperations> operations; // what the client's requests call
    std::unique_ptr<ClientLink> link;           // the client link (socket server and dispatcher)
};
