// asrsettings.h - the settings as a recognition session takes them: the engine
// type, the engines' keys, the processing switches and the local grammar profile.
// The service's settings (config.ini, setConfig) reach a session only through here.
#pragma once
#include "configvalues.h"

#include <QString>

class Recognizer;
struct StartupSettings;

// Sets the engine type, keys, switches and local profile of the recognizer from
// the settings in force and the start-up settings (ali20, instance, save base).
void ConfigureRecognizer(Recognizer &recognizer, const ConfigValues &values, const StartupSettings &startup);

// The settings of the recognition test mode, which applies none: the start values,
// with the engines' default keys read from config.ini when it exists.
ConfigValues TestModeValues(const QString &configPath);
