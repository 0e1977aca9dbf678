// fserver.h - the service's main object: owns the state of the line and the
// subsystems for the life of the process (its parts, in the layers of
// serverparts.h), connects them, and runs start-up and shutdown.
#pragma once
#include "serverparts.h"

#include <QObject>
#include <QString>
#include <memory>

class FServer : public QObject, private ServerParts {
    Q_OBJECT
public:
    explicit FServer(Desktop &desktop);
    ~FServer() override;

    // The load handler: runs once, shown or hidden.
    void Load(bool show);

    // A close by the program or the system: exiting, release, orderly exit.
    void CloseByProgram();

    // Releases devices and the client link; the process goes on.
    void ReleaseAll();

    void ShowWindow(bool shown);

private:
    // What the parts ask of the server: made before the parts are built, called
    // only once it runs.
    static ServerCommands Commands(FServer &server);
    void Unload();

    WindowActions Actions();
    void OpenRecordsFolder();
    void TestPlay();

    std::unique_ptr<DesktopWindow> window;
};
