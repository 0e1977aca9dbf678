// clippickup.h - the clipboard number pickup as the service runs it: switched on
// and off (by the window's load, the client's loadClipCall/unloadClipCall and the
// menu), the menu opened 1 ms after a copy (so that the clipboard notification
// returns first), and the choice handed to the client.
#pragma once
#include "clipwatch.h"

#include <QString>
#include <functional>
#include <memory>

class DeferredQueue;

class ClipPickup {
public:
    // post: sends the data of an act=call request to the client.
    ClipPickup(DeferredQueue &deferred, std::function<void(const QString &)> post, std::unique_ptr<ClipWatch> watch);
    ~ClipPickup();

    void LoadClipBoard();
    void UnloadClipBoard(bool force);
    bool On() const { return on; }

private:
    void ShowClipBoardMenu(const QString &number);

    DeferredQueue &deferred;
    std::function<void(const QString &)> post;
    std::unique_ptr<ClipWatch> watch;
    bool on = false;
};
