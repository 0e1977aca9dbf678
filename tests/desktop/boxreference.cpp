// boxreference - shows the operator's message box with a text, drawn as the
// service draws it, for a test to compare the service's box with.
// Usage: boxreference TEXT (on the display DISPLAY names; the box is titled
// "boxreference" and stays until the program is ended)
#include "messagebox.h"

#include <QApplication>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    FTest box("boxreference");
    box.TimeSeconds = 24 * 3600; // no count-down within a test
    box.ShowMessage(QString::fromUtf8(argv[1]));
    return app.exec();
}
