// The printed chessboard as the viewer follows it: inner corners per row (columns), rows of
// inner corners, and the side of one square in world units. Inner corner k = columns * r + c
// (c = 0 .. columns-1 along a row, r the row) sits at world (square * c, square * r, 0); the
// corner search delivers corners in this row-by-row order.
//
// Sizes: each side 3 to 16 inner corners. The largest board, 16 x 16 = 256 corners, fixes the
// capacity of every fixed-size array on the way from the corners to the camera (the calibration's
// least-squares rows, the homography's normal matrix, the corner lists); a larger board is
// refused rather than overrunning them. The default is the viewer's own board, 8 x 6 corners
// 2.5 units apart.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr int kMinBoardSide = 3;
constexpr int kMaxBoardSide = 16;
constexpr int kMaxBoardCorners = kMaxBoardSide * kMaxBoardSide;
// The side of a square, in scene units: the scene's content (sized for the default 2.5) and the
// camera's clipping planes make a board far outside this range useless, and the placement's
// numbers lose their precision with it.
constexpr double kMinBoardSquare = 0.001;
constexpr double kMaxBoardSquare = 1000.0;

struct BoardGeometry {
    int columns = 8;
    int rows = 6;
    double square = 2.5;  // world units

    constexpr int corners() const { return columns * rows; }
    // World position of inner corner k on the board plane.
    constexpr double worldX(int k) const { return square * (k % columns); }
    constexpr double worldY(int k) const { return square * (k / columns); }
};

constexpr BoardGeometry kDefaultBoard{};

inline bool operator==(const BoardGeometry& a, const BoardGeometry& b) {
    return a.columns == b.columns && a.rows == b.rows && a.square == b.square;
}
inline bool operator!=(const BoardGeometry& a, const BoardGeometry& b) {
    return !(a == b);
}

// A board the viewer can follow: each side in kMinBoardSide .. kMaxBoardSide, the square in
// kMinBoardSquare .. kMaxBoardSquare.
inline bool validBoard(const BoardGeometry& board) {
    return board.columns >= kMinBoardSide && board.columns <= kMaxBoardSide &&
           board.rows >= kMinBoardSide && board.rows <= kMaxBoardSide &&
           board.square >= kMinBoardSquare && board.square <= kMaxBoardSquare;
}
// Why the board cannot be used (a sentence for the user), or an empty string when it can.
std::string boardProblem(const BoardGeometry& board);

// "COLUMNSxROWS" (an 'x' or 'X' between two decimal numbers, nothing else) into *columns and
// *rows; false, leaving both untouched, for any other text. The range is boardProblem's
// business.
bool parseBoardSize(const std::string& text, int* columns, int* rows);
// A decimal number (as strtod reads it, the whole text); false, leaving *square untouched,
// for any other text.
bool parseSquareSize(const std::string& text, double* square);

// "9 x 6 corners, square 2.5", for messages.
std::string describeBoard(const BoardGeometry& board);

// The board's command-line options, "--board COLUMNSxROWS" and "--square SIZE", each followed
// by its value as the next argument. When args[at] is one of them, its value is read into
// *board and checked (the sides against the range, the square finite and above 0): 2 (the
// arguments taken) on success; -1 with *error set (one line, for a usage message) and *board
// untouched when the value is missing, malformed or out of range. 0 when args[at] is no board
// option (or at is past the end).
int takeBoardOption(const std::vector<std::string>& args, std::size_t at, BoardGeometry* board,
                    std::string* error);
