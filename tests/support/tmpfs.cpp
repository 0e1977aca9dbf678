/*
 * Mounts a tmpfs over a temporary folder for the lifetime of the object; a failed mount leaves
 * mounted false and the reason in error.
 */
#include "tmpfs.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

TmpfsMount::TmpfsMount(qint64 size)
{
    const QByteArray target = QFile::encodeName(dir.path());
    const QByteArray options = "size=" + QByteArray::number(size) + ",mode=0755";
    if (::mount("tmpfs", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0)
        mounted = true;
    else
        error = "cannot mount a tmpfs (" + QString::fromLocal8Bit(std::strerror(errno)) + "): the test needs root";
}

TmpfsMount::~TmpfsMount()
{
    // Detaches before dir, destroyed after this body, removes its folder; MNT_DETACH works even
    // with files still open there.
    if (mounted)
        ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
}
