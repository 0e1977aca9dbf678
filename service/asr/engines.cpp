/*
 * Fills tables of function pointers from libraries in the program folder. Each load works on a
 * fresh table and hands it over only when every name was found, so callers can test single
 * pointers and never meet a half-filled set.
 */
#include "engines.h"

#include "folders.h"
#include "log.h"

#include <QLibrary>
#include <QSet>
#include <type_traits>

namespace {

// Resolves each name into its pointer; the library stays loaded for the process.
template <typename... Targets>
bool Bind(const QString &file, Targets... targets)
{
    static QSet<QString> told;
    QLibrary library(ProgramFolder() + file);
    // Makes the library's symbols visible to libraries loaded after it; XfApi::Load loads
    // libmsc.so before libxfhelper.so.
    library.setLoadHints(QLibrary::ExportExternalSymbolsHint);
    bool ok = library.load();
    // After the first missing name the remaining ones are skipped.
    const auto bind = [&](const auto &slot) {
        if (!ok)
            return;
        using Pointer = std::remove_reference_t<decltype(*slot.second)>;
        *slot.second = reinterpret_cast<Pointer>(library.resolve(slot.first));
        ok = *slot.second != nullptr;
    };
    (bind(targets), ...);
    if (!ok && !told.contains(file)) {
        told.insert(file);
        TraceLine("识别引擎库不可用:", file, library.errorString());
    }
    return ok;
}

template <typename F>
std::pair<const char *, F *> Slot(const char *name, F *target)
{
    return {name, target};
}

} // namespace

bool XfApi::Load()
{
    // One pointer from each library is enough to test, as the table is stored only when complete.
    if (MSPLogin && XFSessionBegin)
        return true;
    XfApi api;
    const bool ok = Bind("libmsc.so", Slot("MSPLogin", &api.MSPLogin), Slot("MSPLogout", &api.MSPLogout),
                         Slot("QISRAudioWrite", &api.QISRAudioWrite), Slot("QISRSessionEnd", &api.QISRSessionEnd))
                    && Bind("libxfhelper.so", Slot("XFSessionBegin", &api.XFSessionBegin),
                            Slot("XFGetResult", &api.XFGetResult), Slot("BuildGrammer", &api.BuildGrammer));
    if (ok)
        *this = api;
    return ok;
}

// A failed load clears the table, so no function of the previously loaded version stays callable.
bool AliApi::Load(bool version20)
{
    AliApi api;
    const bool ok = Bind(version20 ? "libalihelper20.so" : "libalihelper.so", Slot("AliyunLogin", &api.AliyunLogin),
                         Slot("AliyunLogout", &api.AliyunLogout), Slot("ASRSessionBegin", &api.ASRSessionBegin),
                         Slot("ASRAudioWrite", &api.ASRAudioWrite), Slot("ASRSessionEnd", &api.ASRSessionEnd));
    *this = ok ? api : AliApi{};
    return ok;
}
