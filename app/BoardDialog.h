// Scene > Board...: the printed board's inner corners per row and rows (each kMinBoardSide to
// kMaxBoardSide) and the side of one square in scene units (greater than 0). The controls keep
// their values within those limits; OK and Cancel close it.
#pragma once

#include <wx/dialog.h>
#include <wx/spinctrl.h>

#include "BoardGeometry.h"

class BoardDialog : public wxDialog {
  public:
    // The square's limits and the number of decimals shown.
    static constexpr double kMinSquare = kMinBoardSquare;
    static constexpr double kMaxSquare = kMaxBoardSquare;
    static constexpr int kSquareDigits = 3;

    BoardDialog(wxWindow* parent, const BoardGeometry& board);

    // The board the controls show.
    BoardGeometry board() const;
    void setBoard(const BoardGeometry& board);

    wxSpinCtrl* columnsControl() const { return columns_; }
    wxSpinCtrl* rowsControl() const { return rows_; }
    wxSpinCtrlDouble* squareControl() const { return square_; }

  private:
    wxSpinCtrl* columns_;
    wxSpinCtrl* rows_;
    wxSpinCtrlDouble* square_;
};
