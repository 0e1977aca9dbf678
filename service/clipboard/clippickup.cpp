#include "clippickup.h"

#include "deferred.h"
#include "log.h"
#include "protocol.h"

namespace {
const char kShowMenu[] = "ShowClipBoardMenu";
}

ClipPickup::ClipPickup(DeferredQueue &deferred, std::function<void(const QString &)> post,
                       std::unique_ptr<ClipWatch> watch)
    : deferred(deferred), post(std::move(post)), watch(std::move(watch))
{
    deferred.Register(kShowMenu, [this](const QStringList &fields) {
        if (on)
            ShowClipBoardMenu(fields.value(1));
    });
}

ClipPickup::~ClipPickup() = default;

void ClipPickup::LoadClipBoard()
{
    if (on)
        return;
    on = true;
    watch->Start([this](const QString &number) {
        deferred.QueueDeferred(kShowMenu, DeferredCommand({kShowMenu, number}), 1);
    });
    showMsg("已开启剪贴板监控", true);
}

void ClipPickup::UnloadClipBoard(bool force)
{
    Q_UNUSED(force); // the watcher has no window procedure to put back
    if (!on)
        return;
    post(ClipboardOffData());
    watch->Stop();
    on = false;
    showMsg("已关闭剪贴板监控", true);
}

void ClipPickup::ShowClipBoardMenu(const QString &number)
{
    const ClipCommand command = watch->ShowMenu(number);
    // The pickup may have been switched off while the menu was open.
    if (!on)
        return;
    switch (command) {
    case ClipDial:
        post(ClientCallData(ClientCall::Phone, number));
        break;
    case ClipSms:
        post(ClientCallData(ClientCall::Sms, number));
        break;
    case ClipAdd:
        post(ClientCallData(ClientCall::Add, number));
        break;
    case ClipOff:
        UnloadClipBoard(true);
        break;
    default:
        break;
    }
}
