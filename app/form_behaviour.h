// What the form's stored design asks of the toolkit beyond Qt's own behaviour: right anchors,
// radio buttons that are tab stops only while selected, stored colours and the first placement.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Every control of `form` whose dynamic property "Anchors" includes "akRight" keeps its left edge
// and its distance to its parent's right edge when the parent is resized. The distance is taken
// from the form's current width, which is the design width of its full-width bands.
void AnchorRightEdges(QWidget* form);

// A radio button of `form` is a tab stop exactly while it is selected.
void MakeSelectedRadioTabStops(QWidget* form);

// Controls whose dynamic property "Color" is "clBtnFace" are filled with the button face colour.
void ApplyStoredColours(QWidget* form);

// The first placement of a window of `outer` size: centred on the virtual desktop, each
// coordinate halved with truncation and never negative.
QPoint DesktopCenterPosition(QSize outer, QRect virtual_desktop);

// Where the client area of `client` size goes at the first placement when the window manager's
// frame has the widths `frame`: the outer window is centred; on a desktop smaller than the
// outer window, its corner is at (0, 0).
QPoint FirstClientPosition(QSize client, QMargins frame, QRect virtual_desktop);
