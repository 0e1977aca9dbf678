/*
 * Brings the libraries beside the program up to date, in two independent steps whose results are
 * not reported. The SIP component is judged by its version, the voice box files only by their
 * presence.
 */
#include "sidefiles.h"

#include "folders.h"
#include "resources.h"

#include <QDir>
#include <QFile>

namespace {

const char kSipComponent[] = "libsipagent.so";
const char kSipMinimumVersion[] = "1.0.0.55";
const char *const kVoiceBoxFiles[] = {"libqnviccub.so", "libbridge.so"};

void RefreshSipComponent()
{
    const auto version = FileVersion(ProgramFolder() + kSipComponent);
    // The minimum is dereferenced unchecked, so kSipMinimumVersion must stay parseable.
    if (version && CompareVersions(*version, *ParseVersion(kSipMinimumVersion)) >= 0)
        return;
    ExtractResource(kSipComponent);
}

void RefreshVoiceBoxDriver()
{
    const QString folder = ProgramFolder();
    bool allPresent = true;
    for (const char *file : kVoiceBoxFiles)
        allPresent = allPresent && QFile::exists(folder + file);
    // One missing file is enough to copy both, which keeps the pair from the same source.
    if (allPresent || !QDir(folder + "driver").exists())
        return;
    for (const char *file : kVoiceBoxFiles) {
        QFile source(folder + "driver/" + file);
        if (source.open(QIODevice::ReadOnly))
            WriteWholeFile(folder + file, source.readAll());
    }
}

} // namespace

void RefreshSideFiles()
{
    RefreshSipComponent();
    RefreshVoiceBoxDriver();
}
