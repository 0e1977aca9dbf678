// userstore.h - the per-user settings of the program (application
// "QelviTeleBoxHost", section "Setting"), an INI file in the roaming folder.
#pragma once
#include <QString>
#include <QVariant>

QString UserStorePath();
QVariant ReadUserSetting(const QString &key, const QVariant &fallback = {});
void WriteUserSetting(const QString &key, const QVariant &value);
