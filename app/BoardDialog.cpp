/*
 * Builds the Board dialog: two integer spin controls for the inner-corner counts and a decimal one
 * for the square size, each bounded by the board limits. The controls sit in label and control
 * rows under a hint, with OK and Cancel below. board() reads the three controls back into a
 * BoardGeometry and setBoard writes one into them.
 */
#include "BoardDialog.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "Ids.h"

BoardDialog::BoardDialog(wxWindow* parent, const BoardGeometry& board)
    : wxDialog(parent, wxID_ANY, _("Board"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "board_dialog") {
    // The spin control's minimum and maximum hold the value within the board limits. Its initial
    // value comes from the given board.
    columns_ =
        new wxSpinCtrl(this, ID_BOARD_COLUMNS, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                       wxSP_ARROW_KEYS, kMinBoardSide, kMaxBoardSide, board.columns, "columns");
    rows_ = new wxSpinCtrl(this, ID_BOARD_ROWS, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                           wxSP_ARROW_KEYS, kMinBoardSide, kMaxBoardSide, board.rows, "rows");
    // Each arrow press moves the square by 0.5, and the square is shown with kSquareDigits
    // decimals.
    square_ =
        new wxSpinCtrlDouble(this, ID_BOARD_SQUARE, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             wxSP_ARROW_KEYS, kMinSquare, kMaxSquare, board.square, 0.5, "square");
    square_->SetDigits(kSquareDigits);
    setBoard(board);

    // The grid has two columns with 12-pixel and 8-pixel gaps. Column 1 grows, so the controls
    // widen with the dialog.
    auto* grid = new wxFlexGridSizer(2, wxSize(12, 8));
    grid->AddGrowableCol(1);
    const auto row = [&](const wxString& label, wxWindow* control) {
        grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(control, 1, wxEXPAND);
    };
    row(_("Inner corners per row:"), columns_);
    row(_("Rows of inner corners:"), rows_);
    row(_("Square size (scene units):"), square_);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(
        new wxStaticText(this, wxID_ANY, _("Count the inner corners, where four squares meet.")), 0,
        wxALL, 10);
    top->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(top);
    CentreOnParent();
}

// The values come straight from the controls, so they are already within the controls' limits.
BoardGeometry BoardDialog::board() const {
    BoardGeometry board;
    board.columns = columns_->GetValue();
    board.rows = rows_->GetValue();
    board.square = square_->GetValue();
    return board;
}

void BoardDialog::setBoard(const BoardGeometry& board) {
    columns_->SetValue(board.columns);
    rows_->SetValue(board.rows);
    square_->SetValue(board.square);
}
