#pragma once

#include <QFont>

// The program's faces. The window layouts keep the pixel sizes and column widths they were drawn
// with; the faces are chosen so that the longest texts still fit them. Chinese is set in the CJK
// face everywhere.

// The application's font: captions of labels, buttons, check boxes and group boxes, edit boxes
// and menus.
QFont CaptionFont();
// Grids and status bars, which hold QQ numbers, group numbers and counts: their figures and
// Latin letters come from a narrow face, Chinese still from the CJK face.
QFont FigureFont();
