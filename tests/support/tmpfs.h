// tmpfs.h - a small tmpfs mounted by the test itself (it runs as root) on a
// folder of its own, unmounted when it goes: a real file system that fills up.
#pragma once
#include <QString>
#include <QTemporaryDir>

class TmpfsMount {
public:
    // Mounts a tmpfs of size bytes on a new temporary folder.
    explicit TmpfsMount(qint64 size);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;

    bool Mounted() const { return mounted; }
    QString Error() const { return error; } // why it could not be mounted
    QString Path() const { return dir.path() + "/"; }

private:
    QTemporaryDir dir;
    bool mounted = false;
    QString error;
};
