#pragma once

#include <QIcon>
#include <QImage>

// The window and task-bar icon: 32 x 32 pixels in the 16-colour palette, a blue
// disc in the lower left with a straight blue stem rising to the upper right,
// on a bright green square. A dish on its mount, seen from the side.
QImage IconImage();
QIcon ApplicationIcon();
