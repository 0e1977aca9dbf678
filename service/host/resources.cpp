/*
 * Reads version numbers and writes shipped files to disk. FileVersion finds the marker in a file
 * and leaves the digits to ParseVersion, and CompareVersions ranks the results. ExtractResource
 * fetches an embedded entry and passes it to WriteWholeFile, which replaces the target in one
 * step.
 */
#include "resources.h"

#include "folders.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <cctype>

std::optional<Version> ParseVersion(const QString &text)
{
    Version version{0, 0, 0, 0};
    const QStringList parts = text.trimmed().split('.');
    // Also keeps the index below within the array of four. An empty text still yields one empty
    // part, which fails as a number.
    if (parts.size() > 4)
        return std::nullopt;
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        version[size_t(i)] = parts[i].toInt(&ok);
        if (!ok || version[size_t(i)] < 0)
            return std::nullopt;
    }
    return version;
}

int CompareVersions(const Version &a, const Version &b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

std::optional<Version> FileVersion(const QString &path)
{
    // Mapped, not read: a library is megabytes, and a buffer of that size would stay
    // in the heap of the service after it is freed.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return std::nullopt;
    const uchar *mapped = file.map(0, file.size());
    if (!mapped)
        return std::nullopt;
    const QByteArrayView bytes(mapped, file.size());
    const QByteArrayView marker = "DHVERSION:";
    // The first marker in the file decides.
    const qsizetype at = bytes.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    qsizetype end = at + marker.size();
    while (end < bytes.size() && (std::isdigit(uchar(bytes[end])) || bytes[end] == '.'))
        ++end;
    // The text is copied out here, because the mapping ends when file is destroyed.
    return ParseVersion(QString::fromLatin1(bytes.sliced(at + marker.size(), end - at - marker.size())));
}

bool WriteWholeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile out(path);
    // Returning without commit drops the temporary file and leaves path untouched.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return false;
    // Programs and libraries are executable.
    if (bytes.startsWith("\x7f" "ELF"))
        out.setPermissions(out.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                           QFileDevice::ExeOther);
    return out.commit();
}

bool ExtractResource(const QString &target)
{
    const QString path = QFileInfo(target).isRelative() ? ProgramFolder() + target : target;
    // Only the file name picks the entry: "sub/libbridge.so" looks for "LIBBRIDGE.SO".
    QFile entry(":/embedded/" + QFileInfo(target).fileName().toUpper());
    if (!entry.open(QIODevice::ReadOnly))
        return false;
    return WriteWholeFile(path, entry.readAll());
}
