#include "statuspictures.h"

#include <QPainter>
#include <QSvgRenderer>

namespace {

struct PictureRow {
    StatusImage image;
    const char *file;
};

const PictureRow kPictures[] = {
    {StatusImage::PhoneBad, ":/icons/phone-bad.svg"}, {StatusImage::PhoneGood, ":/icons/phone-good.svg"},
    {StatusImage::Offhook, ":/icons/offhook.svg"},    {StatusImage::Offhook2, ":/icons/offhook2.svg"},
    {StatusImage::Calling, ":/icons/calling.svg"},    {StatusImage::Ring, ":/icons/ring.svg"},
    {StatusImage::Ring2, ":/icons/ring2.svg"},
};

} // namespace

QPixmap StatusPicture(StatusImage image, int size, qreal devicePixelRatio)
{
    for (const PictureRow &row : kPictures) {
        if (row.image != image)
            continue;
        QSvgRenderer renderer{QString(row.file)};
        QPixmap picture(QSize(size, size) * devicePixelRatio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        renderer.render(&painter);
        painter.end();
        picture.setDevicePixelRatio(devicePixelRatio);
        return picture;
    }
    return {};
}
