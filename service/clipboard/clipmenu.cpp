/*
 * Builds the pop-up from a fixed row table, runs it modally and turns the chosen action's data
 * back into a command. As the event loop runs inside Show, a second Show can begin before the
 * first returns; the menu pointer then tells the outer call that it was replaced.
 */
#include "clipmenu.h"

#include "log.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

namespace {

struct MenuRow {
    int command;
    const char *caption; // nullptr: a separator
};

const MenuRow kRows[] = {
    {ClipDial, "一键拨号(&D)"}, {ClipSms, "发送短信(&S)"}, {ClipAdd, "添加到客户(&A)"}, {304, nullptr},
    {ClipOff, "关闭划屏取号(&D)"}, {306, nullptr}, {ClipCancel, "取消(&C)"},
};

} // namespace

ClipMenu::~ClipMenu()
{
    delete menu;
}

ClipCommand ClipMenu::Show(const QString &number)
{
    VerboseLine("Enter ShowClipBoardMenu, number=" + number);
    if (menu) {
        TraceLine("Alread Showed Destroy PopMenu");
        menu->close();
        // The older menu's exec is still on the call stack, so it must not be deleted on the spot.
        menu->deleteLater();
    }
    auto *shown = new QMenu;
    menu = shown;
    for (const MenuRow &row : kRows) {
        if (!row.caption)
            shown->addSeparator();
        else
            shown->addAction(QString::fromUtf8(row.caption))->setData(row.command);
    }
    const QAction *chosen = shown->exec(QCursor::pos());
    // The action belongs to the menu, so its data is read before the menu is given up.
    const ClipCommand command = chosen && menu == shown ? ClipCommand(chosen->data().toInt()) : ClipNone;
    if (menu == shown) {
        menu = nullptr;
        shown->deleteLater();
    }
    VerboseLine("Leave ShowClipBoardMenu");
    return command;
}
