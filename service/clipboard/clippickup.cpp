/*
 * Links the clipboard watcher, the pop-up menu and the client. A number the watcher reports is
 * queued, ShowClipBoardMenu opens the menu for it, and the choice goes back through the watcher's
 * request methods, whose signals post it to the client or switch the pickup off. Whether mClip
 * exists is the on/off state, so steps that can run late check it again.
 */
#include "clippickup.h"

#include "deferred.h"
#include "log.h"
#include "protocol.h"

namespace {
const char kShowMenu[] = "ShowClipBoardMenu";
}

ClipPickup::ClipPickup(DeferredQueue &deferred, std::function<void(const QString &)> post)
    : deferred(deferred), post(std::move(post))
{
    deferred.Register(kShowMenu, [this](const QStringList &fields) {
        // Switching off does not cancel a queued menu; it is dropped here instead.
        if (mClip)
            ShowClipBoardMenu(fields.value(1));
    });
}

ClipPickup::~ClipPickup() = default;

void ClipPickup::LoadClipBoard()
{
    if (mClip)
        return;
    mClip = std::make_unique<cClipBoard>();
    QObject::connect(mClip.get(), &cClipBoard::OnShowMenu, [this](const QString &number) {
        deferred.QueueDeferred(kShowMenu, DeferredCommand({kShowMenu, number}), 1);
    });
    QObject::connect(mClip.get(), &cClipBoard::OnDialRequested,
                     [this](const QString &number) { post(ClientCallData(ClientCall::Phone, number)); });
    QObject::connect(mClip.get(), &cClipBoard::OnSMSRequested,
                     [this](const QString &number) { post(ClientCallData(ClientCall::Sms, number)); });
    QObject::connect(mClip.get(), &cClipBoard::OnAddToList,
                     [this](const QString &number) { post(ClientCallData(ClientCall::Add, number)); });
    QObject::connect(mClip.get(), &cClipBoard::OnUnloadMenu, [this] { UnloadClipBoard(true); });
    mClip->Init();
    showMsg("已开启剪贴板监控", true);
}

void ClipPickup::UnloadClipBoard(bool force)
{
    Q_UNUSED(force); // the watcher has no window procedure to put back
    if (!mClip)
        return;
    // Reached only when the pickup was on, so repeated calls tell the client once.
    post(ClipboardOffData());
    mClip->ShutDown();
    mClip.reset();
    showMsg("已关闭剪贴板监控", true);
}

void ClipPickup::ShowClipBoardMenu(const QString &number)
{
    const ClipCommand command = menu.Show(number);
    // The pickup may have been switched off while the menu was open.
    if (!mClip)
        return;
    switch (command) {
    case ClipDial:
        mClip->DialPhoneNumber(number);
        break;
    case ClipSms:
        mClip->SMSPhoneNumber(number);
        break;
    case ClipAdd:
        mClip->AddPhoneNumber(number);
        break;
    case ClipOff:
        // Ends in UnloadClipBoard through OnUnloadMenu, which destroys mClip; nothing after this
        // may use it.
        mClip->UnloadMenu();
        break;
    default:
        break;
    }
}
