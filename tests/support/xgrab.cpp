// xgrab - writes a picture of an X window to a PNG file, as the X server shows it.
// Usage: xgrab WINDOW-ID FILE.png (on the display DISPLAY names; the id decimal or 0x...)
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    if (argc != 3)
        return 2;
    bool ok = false;
    const WId window = QString::fromLocal8Bit(argv[1]).toULongLong(&ok, 0);
    if (!ok)
        return 2;
    const QPixmap picture = app.primaryScreen()->grabWindow(window);
    return !picture.isNull() && picture.save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}
