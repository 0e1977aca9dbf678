/*
 * Keeps per-user values in an INI file; each call opens its own QSettings on the same path, so
 * callers share no object.
 */
#include "userstore.h"

#include "folders.h"

#include <QSettings>

namespace {
const char kApplication[] = "QelviTeleBoxHost";
const char kSection[] = "Setting";
}

QString UserStorePath()
{
    return RoamingAppData() + kApplication + "/" + kApplication + ".ini";
}

QVariant ReadUserSetting(const QString &key, const QVariant &fallback)
{
    QSettings store(UserStorePath(), QSettings::IniFormat);
    return store.value(QString(kSection) + '/' + key, fallback);
}

void WriteUserSetting(const QString &key, const QVariant &value)
{
    QSettings store(UserStorePath(), QSettings::IniFormat);
    store.setValue(QString(kSection) + '/' + key, value);
    // Writes the change out now instead of leaving it to the destructor.
    store.sync();
}
