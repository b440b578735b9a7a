// The transport buttons' icons, drawn by the program: 22 x 22 pixels, a grey glyph (dark grey
// outline, fill shading from white at the top to light grey at the bottom) on a transparent
// background, with smoothed edges.
#pragma once

#include <wx/bitmap.h>
#include <wx/image.h>

enum class Icon { Play, Pause, Stop, GoToStart, GoToEnd, StepBack, StepForward };

constexpr int kIconSize = 22;

wxImage makeIconImage(Icon icon);
wxBitmap makeIcon(Icon icon);
