// statuspictures.h - the pictures of the window's status slot, one per status
// image of the call states, drawn from the SVG files in resources/icons/.
#pragma once
#include "serverview.h"

#include <QPixmap>

// The picture of image at size x size device-independent pixels; a null pixmap
// for StatusImage::None.
QPixmap StatusPicture(StatusImage image, int size, qreal devicePixelRatio = 1.0);
