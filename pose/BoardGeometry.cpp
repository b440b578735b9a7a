/*
 * Reads and checks the board's size from text and the command line, and turns a board into
 * sentences for the user. takeBoardOption parses a value with parseBoardSize or parseSquareSize
 * into a copy of the board. It then checks the whole copy with boardProblem and stores it only if
 * it passes, so a rejected option leaves the caller's board as it was. boardProblem tests columns,
 * then rows, then the square, and reports only the first failure.
 */
#include "BoardGeometry.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// A run of decimal digits as an int, refusing anything longer than a board side needs.
bool parseSide(const std::string& text, int* value) {
    // At most four digits keep v below 10000, so the int cannot overflow; an empty side, as in
    // "x6", is refused here.
    if (text.empty() || text.size() > 4) {
        return false;
    }
    int v = 0;
    for (char c : text) {
        // Signs, spaces and decimal points all fail here, so "+9x6" and "9 x 6" are refused.
        if (c < '0' || c > '9') {
            return false;
        }
        v = 10 * v + (c - '0');
    }
    *value = v;
    return true;
}

}  // namespace

std::string boardProblem(const BoardGeometry& board) {
    const std::string range =
        std::to_string(kMinBoardSide) + " to " + std::to_string(kMaxBoardSide);
    if (board.columns < kMinBoardSide || board.columns > kMaxBoardSide) {
        return "the board must have " + range + " inner corners per row, not " +
               std::to_string(board.columns);
    }
    if (board.rows < kMinBoardSide || board.rows > kMaxBoardSide) {
        return "the board must have " + range + " rows of inner corners, not " +
               std::to_string(board.rows);
    }
    // Both sides are in range by now, so validBoard can fail only on the square: out of range, or
    // NaN, which fails every comparison.
    if (!validBoard(board)) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", kMinBoardSquare, kMaxBoardSquare);
        return std::string("the square size must be greater than 0: a number from ") + range +
               " (scene units)";
    }
    return std::string();
}

bool parseBoardSize(const std::string& text, int* columns, int* rows) {
    // The first x or X splits the text: "9x6" gives "9" and "6", while "9xx6" leaves "x6" for the
    // rows and fails.
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos) {
        return false;
    }
    int c, r;
    if (!parseSide(text.substr(0, x), &c) || !parseSide(text.substr(x + 1), &r)) {
        return false;
    }
    *columns = c;
    *rows = r;
    return true;
}

bool parseSquareSize(const std::string& text, double* square) {
    // strtod would skip leading blanks on its own; refusing them here, together with the end check
    // below, makes the number the whole text.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE) {
        return false;
    }
    *square = v;
    return true;
}

std::string describeBoard(const BoardGeometry& board) {
    char square[32];
    std::snprintf(square, sizeof square, "%g", board.square);
    return std::to_string(board.columns) + " x " + std::to_string(board.rows) +
           " corners, square " + square;
}

int takeBoardOption(const std::vector<std::string>& args, std::size_t at, BoardGeometry* board,
                    std::string* error) {
    if (at >= args.size() || (args[at] != "--board" && args[at] != "--square")) {
        return 0;
    }
    const std::string& option = args[at];
    if (at + 1 >= args.size()) {
        *error = option + " needs a value";
        return -1;
    }
    const std::string& value = args[at + 1];
    // Working on a copy keeps *board untouched on every -1 path; boardProblem then checks the
    // whole copy, including the fields this option did not set.
    BoardGeometry wanted = *board;
    if (option == "--board") {
        if (!parseBoardSize(value, &wanted.columns, &wanted.rows)) {
            *error = "--board takes COLUMNSxROWS (inner corners, e.g. 9x6), not '" + value + "'";
            return -1;
        }
    } else if (!parseSquareSize(value, &wanted.square)) {
        *error = "--square takes a number (the side of one square), not '" + value + "'";
        return -1;
    }
    const std::string problem = boardProblem(wanted);
    if (!problem.empty()) {
        *error = option + " " + value + ": " + problem;
        return -1;
    }
    *board = wanted;
    return 2;
}
