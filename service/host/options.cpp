/*
 * Turns the command line into StartupSettings. ParseCommandLine cuts the line at spaces and
 * compares each piece that starts with "--" with the table from Options(). A match hands the text
 * after the prefix to that entry's Apply function, which stores the value and reports whether it
 * could be read. Settings that depend on others are adjusted after the loop, when the order of the
 * pieces no longer matters.
 */
#include "options.h"

#include <functional>
#include <limits>
#include <optional>

namespace {

// Takes true or false in any letter case, else a number, where anything but zero is true: "0.5"
// gives true, "0" false. "yes" and an empty value give nothing.
std::optional<bool> ReadBool(const QString &value)
{
    if (value.compare("true", Qt::CaseInsensitive) == 0)
        return true;
    if (value.compare("false", Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return number != 0;
}

std::optional<int> ReadInt(const QString &value, int low = std::numeric_limits<int>::min(),
                           int high = std::numeric_limits<int>::max())
{
    bool ok = false;
    // Parsed as 64 bits so that a value beyond int is refused by the range test instead of being
    // cut to fit.
    const qlonglong number = value.toLongLong(&ok);
    if (!ok || number < low || number > high)
        return std::nullopt;
    return int(number);
}

using Apply = std::function<bool(StartupSettings &, const QString &)>;

Apply Text(QString StartupSettings::*field)
{
    // The lambda keeps the member pointer, so one function serves every text option. It cannot
    // fail, and an empty value empties the field.
    return [field](StartupSettings &s, const QString &v) { s.*field = v; return true; };
}

Apply Flag(bool StartupSettings::*field)
{
    return [field](StartupSettings &s, const QString &v) {
        const auto b = ReadBool(v);
        if (b)
            s.*field = *b;
        return b.has_value();
    };
}

Apply Number(int StartupSettings::*field)
{
    return [field](StartupSettings &s, const QString &v) {
        const auto n = ReadInt(v);
        if (n)
            s.*field = *n;
        return n.has_value();
    };
}

bool ApplyInstance(StartupSettings &s, const QString &v)
{
    QString number = v;
    // "AABBCC-3" sets deviceMac to "AABBCC" and instanceIndex to 3; a plain "3" leaves deviceMac
    // alone.
    if (v.contains('-')) {
        const QStringList parts = v.split('-');
        s.deviceMac = parts[0];
        number = parts[1];
    }
    const auto n = ReadInt(number);
    if (n)
        s.instanceIndex = *n;
    return n.has_value();
}

bool ApplyCom(StartupSettings &s, const QString &v)
{
    // The limits are those of int16_t, so the cast below loses nothing: 40000 is rejected, not
    // wrapped.
    const auto n = ReadInt(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
    if (n)
        s.comPort = int16_t(*n);
    return n.has_value();
}

bool ApplySavePath(StartupSettings &s, const QString &v)
{
    s.savePath = QString(v).remove('"');
    return true;
}

struct Option {
    const char *prefix;
    Apply apply;
    bool ignoreCase = false;
};

// In the order the pieces are compared with; every option that matches applies.
const std::vector<Option> &Options()
{
    // Built on the first call and shared afterwards. Prefixes include the "=", so no entry matches
    // the start of a longer option name. Two entries may set the same field, as with verboseLog;
    // the later piece on the line then wins.
    static const std::vector<Option> table = {
        {"--c=", Text(&StartupSettings::showRequest)},
        {"--p=", Number(&StartupSettings::clientPort)},
        {"--l=", Number(&StartupSettings::servicePort)},
        {"--i=", ApplyInstance},
        {"--ai=", Flag(&StartupSettings::aiMode)},
        {"--com=", ApplyCom},
        {"--ac=", Flag(&StartupSettings::aiKeepRecording)},
        {"--verbose=", Flag(&StartupSettings::verboseLog)},
        {"--debug=", Flag(&StartupSettings::verboseLog)},
        {"--asrtest=", Flag(&StartupSettings::asrTestMode)},
        {"--ali20=", Flag(&StartupSettings::ali20)},
        {"--asrengine=", Number(&StartupSettings::asrTestEngine)},
        {"--logsip=", Flag(&StartupSettings::sipLog)},
        {"--sipreg=", Flag(&StartupSettings::sipReg)},
        {"--logfile=", Flag(&StartupSettings::logFile)},
        {"--savepath=", ApplySavePath},
        {"--local=", Flag(&StartupSettings::localDataInAppPath)},
        {"--sn=", Text(&StartupSettings::deviceSerial)},
        {"--mp=", Flag(&StartupSettings::multiOpen)},
        {"--force_dial=", Flag(&StartupSettings::forceDial), true},
        {"--sa=", Text(&StartupSettings::sipUserOverride)},
    };
    return table;
}

} // namespace

QString JoinArguments(const QStringList &arguments)
{
    return arguments.join(' ');
}

QStringList ParseCommandLine(const QString &commandLine, StartupSettings &settings)
{
    QStringList rejected;
    const QString line = commandLine.trimmed();
    // Without any "--" the whole trimmed line is the request, spaces included, and the adjustments
    // at the end are not made.
    if (!line.contains("--")) {
        settings.showRequest = line;
        return rejected;
    }
    for (const QString &rawPiece : line.split(' ')) {
        const QString piece = rawPiece.trimmed();
        if (piece.isEmpty())
            continue;
        if (!piece.startsWith("--")) {
            // A plain piece counts only once test mode is on, so it must follow --asrtest=; a
            // later one replaces an earlier one.
            if (settings.asrTestMode)
                settings.asrTestFile = piece;
            continue;
        }
        for (const Option &option : Options()) {
            const QString compared = option.ignoreCase ? piece.toLower() : piece;
            if (!compared.startsWith(QLatin1String(option.prefix)))
                continue;
            // Cut from the piece as typed, not from the lowered copy, so ignoreCase affects only
            // the match.
            const QString value = piece.mid(int(qstrlen(option.prefix)));
            if (!option.apply(settings, value))
                rejected << piece;
        }
    }
    if (settings.sipLog)
        settings.verboseLog = true;
    if (!settings.savePath.isEmpty() && !settings.savePath.endsWith('/'))
        settings.savePath += '/';
    return rejected;
}
