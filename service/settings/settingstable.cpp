/*
 * Holds one process-wide table, set to ignore case before any key enters.
 */
#include "settingstable.h"

Dictionary<JsonValue> &SettingsTable()
{
    static Dictionary<JsonValue> table = [] {
        Dictionary<JsonValue> t;
        t.SetIgnoreCase(true);
        return t;
    }();
    return table;
}
