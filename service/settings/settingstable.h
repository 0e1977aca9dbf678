// settingstable.h - the service's settings: keys compared without regard to case,
// filled from config.ini and the client's setConfig, never forgetting a key.
#pragma once
#include "json.h"

Dictionary<JsonValue> &SettingsTable();
