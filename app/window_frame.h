// The frame a window manager puts around a top-level window, known before the window is first
// shown, so that the first placement can centre the outer window.
#pragma once

#include <QMargins>

class QWidget;

// The frame's widths (left, top, right, bottom) for `window`, which must not be shown yet. Under
// X11 the window manager is asked for them (_NET_REQUEST_FRAME_EXTENTS) and its answer is read
// from _NET_FRAME_EXTENTS, waiting at most `wait_ms`; elsewhere, or without a window manager that
// answers, Qt's own frame margins, which are empty before the first show.
QMargins FrameBeforeFirstShow(QWidget* window, int wait_ms);
