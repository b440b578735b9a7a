// Which icon a transport button shows, compared pixel for pixel with the program's own icons.
#pragma once

#include <algorithm>

#include <wx/bmpbuttn.h>
#include <wx/image.h>

#include "Icons.h"

namespace shelltest {

inline bool sameImage(const wxImage& a, const wxImage& b) {
    if (a.GetSize() != b.GetSize() || a.HasAlpha() != b.HasAlpha())
        return false;
    const size_t pixels = static_cast<size_t>(a.GetWidth()) * a.GetHeight();
    if (!std::equal(a.GetData(), a.GetData() + 3 * pixels, b.GetData()))
        return false;
    return !a.HasAlpha() || std::equal(a.GetAlpha(), a.GetAlpha() + pixels, b.GetAlpha());
}

inline bool buttonShows(const wxBitmapButton* button, Icon icon) {
    return button != nullptr &&
           sameImage(button->GetBitmapLabel().ConvertToImage(), makeIconImage(icon));
}

}  // namespace shelltest
