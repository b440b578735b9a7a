/*
 * Turns the bytes of a camera file into a lens and picture size, and turns a lens back into such
 * text. Reader first splits the bytes into Line records (line number, space indent, text with its
 * comment and trailing blanks cut). read then checks the header and hands each top-level key to
 * entry, which sends it to scalarKey, to matrix and flowValues, or to passOver. These share one
 * index into lines_, and each moves it past the lines it used. Refusals met during the walk go
 * through fail into problem_, which read hands back. parseCameraFile then checks the matrices'
 * shapes and turns the rows upward before the lens check; cameraFileText turns them downward again
 * to write them.
 */
#include "CameraFileText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// The most numbers a matrix the viewer reads may hold (a 3 x 3 camera matrix; distortion
// coefficients up to k6 are 8, refused later with their own words).
constexpr int kMaxMatrixValues = 9;
// Sides up to 16 pass the rows and cols check, but no matrix may hold more than kMaxMatrixValues
// numbers. A 4 x 4 is therefore refused at its tenth number, in flowValues.
constexpr int kMaxMatrixSide = 16;

// One line left after comments and blanks are cut. number counts every physical line from 1, blank
// ones included, so messages point into the file as the user sees it; indent counts leading spaces
// only.
struct Line {
    int number = 0;
    int indent = 0;
    std::string_view text;  // after the indent, without comment and trailing blanks
};

// values holds the numbers in the order the data lists them, so a 3 x 3 is read row by row. count
// is how many have been stored so far.
struct Matrix {
    int line = 0;  // 0: not in the file
    int rows = 0, cols = 0;
    int count = 0;
    double values[kMaxMatrixValues] = {};
};

std::string lineText(int number) {
    return "line " + std::to_string(number);
}

std::string unreadable(int number, const std::string& why) {
    return lineText(number) + " is unreadable: " + why;
}

// '\r' counts as a blank, so the CR of a CR LF line ending is trimmed as a trailing blank.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The text without a comment (a # at the start or after a blank, outside quotes) and without
// trailing blanks.
std::string_view withoutComment(std::string_view text) {
    // A # inside quotes does not start a comment, and an unclosed quote runs to the end of the
    // line. For example, "a: 5 # note" becomes "a: 5", while "a:5#x" and "a: \"x #y\"" are kept
    // whole.
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '#' && (i == 0 || isBlank(text[i - 1]))) {
            text = text.substr(0, i);
            break;
        }
    }
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A whole number of at most nine digits (no sign, nothing else).
bool parseWhole(std::string_view text, int* value) {
    // Nine digits at most keep 999999999 inside an int, so v cannot overflow.
    if (text.empty() || text.size() > 9)
        return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = 10 * v + (c - '0');
    }
    *value = v;
    return true;
}

// A finite decimal number, in the C locale whatever the program's locale.
bool parseNumber(std::string_view text, double* value) {
    // One leading '+' is dropped, because from_chars does not take it, and "++1" is refused.
    // isfinite refuses inf and nan, which from_chars can parse.
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    if (text.empty() || text[0] == '+')
        return false;
    double v = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

std::string quoted(std::string_view text) {
    // Messages show at most 24 bytes, with bytes of 0x80 and above replaced by '?'. A longer text
    // gets "..." before its closing quote.
    constexpr std::size_t kShown = 24;
    std::string shown(text.substr(0, kShown));
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) >= 0x80)
            c = '?';
    }
    return "\"" + shown + (text.size() > kShown ? "...\"" : "\"");
}

// width and height stay 0 until read, and a read value is at least 1. scalarKey therefore takes
// any nonzero value as a key given twice.
class Reader {
  public:
    Reader(const char* bytes, std::size_t size) : bytes_(bytes, size) {}

    bool read(std::string* problem);

    int width = 0, height = 0;
    Matrix camera, distortion;

  private:
    bool splitLines();
    bool entry(std::size_t* at);
    bool scalarKey(const Line& line, std::string_view key, std::string_view value, int* out);
    bool matrix(std::size_t* at, std::string_view key, Matrix* out);
    bool flowValues(std::size_t* at, std::string_view start, std::string_view key, Matrix* out);
    bool passOver(std::size_t* at, std::string_view value);
    bool fail(std::string problem) {
        problem_ = std::move(problem);
        return false;
    }

    std::string_view bytes_;
    std::vector<Line> lines_;
    std::string problem_;
};

// A trailing '\n' leaves start at the end of the bytes, so no empty last line is added. Lines that
// are blank after the comment is cut are dropped but still counted.
bool Reader::splitLines() {
    int number = 0;
    // A byte-order mark, as editors on some systems put before UTF-8 text.
    std::size_t start = bytes_.substr(0, 3) == "\xef\xbb\xbf" ? 3 : 0;
    while (start < bytes_.size()) {
        std::size_t end = bytes_.find('\n', start);
        if (end == std::string_view::npos)
            end = bytes_.size();
        const std::string_view raw = bytes_.substr(start, end - start);
        start = end + 1;
        ++number;
        for (char c : raw) {
            const unsigned char u = static_cast<unsigned char>(c);
            // Any control byte except tab and CR is refused, including one inside a comment. A NUL
            // byte, for example, ends the read at its line.
            if ((u < 0x20 && c != '\t' && c != '\r') || u == 0x7f)
                return fail(unreadable(number, "it holds a control character (not text)"));
        }
        std::size_t indent = 0;
        while (indent < raw.size() && raw[indent] == ' ')
            ++indent;
        const std::string_view text = withoutComment(raw.substr(indent));
        if (text.empty())
            continue;
        // Indentation must be spaces: text that, after the spaces, starts with a tab is refused
        // rather than measured.
        if (text[0] == '\t')
            return fail(unreadable(number, "it is indented with a tab"));
        lines_.push_back(Line{number, static_cast<int>(indent), text});
    }
    return true;
}

bool Reader::read(std::string* problem) {
    if (!splitLines()) {
        *problem = problem_;
        return false;
    }
    if (lines_.empty()) {
        *problem = "the file is empty";
        return false;
    }
    const std::string_view header = lines_[0].text;
    const bool yaml = lines_[0].number == 1 && lines_[0].indent == 0 && header.size() == 9 &&
                      header.substr(0, 5) == "%YAML" && (header[5] == ':' || header[5] == ' ') &&
                      header[6] == '1' && header[7] == '.' && header[8] >= '0' && header[8] <= '9';
    if (!yaml) {
        *problem = "it is not a camera file (it does not begin with %YAML:1.0)";
        return false;
    }
    std::size_t at = 1;
    // The "---" is accepted only directly after the header. Anywhere later, entry refuses it.
    if (at < lines_.size() && lines_[at].indent == 0 && lines_[at].text == "---")
        ++at;
    // entry either fails or advances at by at least one line, so this loop ends.
    while (at < lines_.size()) {
        if (!entry(&at)) {
            *problem = problem_;
            return false;
        }
    }
    return true;
}

// One top-level "key: value" with what belongs to it.
bool Reader::entry(std::size_t* at) {
    const Line& line = lines_[*at];
    if (line.indent != 0)
        return fail(unreadable(line.number, "it is indented where a new key is expected"));
    if (line.text == "---" || line.text == "...")
        return fail(unreadable(line.number, "a camera file holds one document"));
    const std::string_view text = line.text;
    std::size_t colon = 0;
    // A key is letters, digits, '_' and '-'. The colon must follow it at once and be followed by a
    // blank or the end of the line, so "image_width:640" is refused. An empty value, as before a
    // block, is allowed.
    while (colon < text.size() && (std::isalnum(static_cast<unsigned char>(text[colon])) ||
                                   text[colon] == '_' || text[colon] == '-'))
        ++colon;
    if (colon == 0 || colon >= text.size() || text[colon] != ':' ||
        (colon + 1 < text.size() && !isBlank(text[colon + 1])))
        return fail(unreadable(line.number, "it is not \"name: value\""));
    const std::string_view key = text.substr(0, colon);
    std::string_view value = text.substr(colon + 1);
    while (!value.empty() && isBlank(value.front()))
        value.remove_prefix(1);
    ++*at;
    if (key == "image_width")
        return scalarKey(line, key, value, &width);
    if (key == "image_height")
        return scalarKey(line, key, value, &height);
    if (key == "camera_matrix" || key == "distortion_coefficients") {
        Matrix* out = key == "camera_matrix" ? &camera : &distortion;
        if (out->line != 0)
            return fail(lineText(line.number) + ": " + std::string(key) + " is given twice");
        // The tag must be the whole value. A comment after it was already cut.
        if (value != "!!opencv-matrix")
            return fail(lineText(line.number) + ": " + std::string(key) +
                        " is not a matrix (!!opencv-matrix)");
        out->line = line.number;
        return matrix(at, key, out);
    }
    return passOver(at, value);
}

bool Reader::scalarKey(const Line& line, std::string_view key, std::string_view value, int* out) {
    if (*out != 0)
        return fail(lineText(line.number) + ": " + std::string(key) + " is given twice");
    // One pair of matching quotes is stripped, so "640" and '640' read as 640.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    int v = 0;
    if (!parseWhole(value, &v) || v < 1 || v > kMaxCameraPictureSide)
        return fail(lineText(line.number) + ": " + std::string(key) + " " + quoted(value) +
                    " is not a picture size (a whole number from 1 to " +
                    std::to_string(kMaxCameraPictureSide) + ")");
    *out = v;
    return true;
}

// The indented "rows", "cols", "dt" and "data" of an !!opencv-matrix.
bool Reader::matrix(std::size_t* at, std::string_view key, Matrix* out) {
    const std::string name(key);
    const int first = out->line;
    bool haveRows = false, haveCols = false, haveType = false, haveData = false;
    // The matrix's fields are the following lines with any indent above zero, in any order. The
    // loop stops at the next top-level key.
    while (*at < lines_.size() && lines_[*at].indent > 0) {
        const Line& line = lines_[*at];
        const std::size_t colon = line.text.find(':');
        if (colon == std::string_view::npos || colon + 1 >= line.text.size() ||
            !isBlank(line.text[colon + 1]))
            return fail(unreadable(line.number, "it is not \"name: value\" of " + name));
        const std::string_view field = line.text.substr(0, colon);
        // colon + 2 skips the colon and the blank that the check above requires. An empty value is
        // refused there.
        std::string_view value = line.text.substr(colon + 2);
        while (!value.empty() && isBlank(value.front()))
            value.remove_prefix(1);
        ++*at;
        if (field == "rows" || field == "cols") {
            int v = 0;
            if ((field == "rows" ? haveRows : haveCols) || !parseWhole(value, &v) || v < 1 ||
                v > kMaxMatrixSide)
                return fail(lineText(line.number) + ": " + name + " has " + quoted(value) + " " +
                            std::string(field) + " (a camera file's matrices have 1 to " +
                            std::to_string(kMaxMatrixSide) + ")");
            (field == "rows" ? out->rows : out->cols) = v;
            (field == "rows" ? haveRows : haveCols) = true;
        } else if (field == "dt") {
            // A quoted single letter, "d", counts as d. The type is only checked: the values are
            // stored as doubles either way.
            if (value.size() == 3 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, 1);
            if (haveType || (value != "d" && value != "f"))
                return fail(lineText(line.number) + ": " + name + " has the element type " +
                            quoted(value) + " (a camera file's are d or f)");
            haveType = true;
        } else if (field == "data") {
            // data must follow rows and cols so that flowValues knows how many numbers to expect.
            if (haveData || !haveRows || !haveCols)
                return fail(
                    unreadable(line.number, name + "'s data comes before its rows and cols"));
            haveData = true;
            if (!flowValues(at, value, key, out))
                return false;
        } else {
            return fail(unreadable(line.number, name + " has no field " + quoted(field)));
        }
    }
    if (!haveRows || !haveCols || !haveType || !haveData)
        return fail(lineText(first) + ": " + name + " lacks its rows, cols, dt or data");
    return true;
}

// The numbers of "[ a, b, ... ]", which may go on over the lines that follow (indented).
bool Reader::flowValues(std::size_t* at, std::string_view start, std::string_view key,
                        Matrix* out) {
    const std::string name(key);
    const int expected = out->rows * out->cols;
    // entry or matrix has already advanced at, so at - 1 is the data line itself.
    int number = lines_[*at - 1].number;
    if (start.empty() || start.front() != '[')
        return fail(unreadable(number, name + "'s data does not begin with ["));
    start.remove_prefix(1);
    std::string_view text = start;
    for (;;) {
        std::size_t pos = 0;
        // Tokens end at ',' or ']'. When neither is found, the rest of the line is the last token,
        // and pos passes the end so the next line is taken. Empty tokens are skipped, so "[ 1, 2,"
        // followed by an indented "3 ]" gives three numbers.
        while (pos <= text.size()) {
            std::size_t end = text.find_first_of(",]", pos);
            const bool closing = end != std::string_view::npos && text[end] == ']';
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view token = text.substr(pos, end - pos);
            while (!token.empty() && isBlank(token.front()))
                token.remove_prefix(1);
            while (!token.empty() && isBlank(token.back()))
                token.remove_suffix(1);
            if (!token.empty()) {
                double v = 0.0;
                if (!parseNumber(token, &v))
                    return fail(lineText(number) + ": " + name + " holds " + quoted(token) +
                                ", which is not a number");
                // This check runs before the store, so values never goes past its nine slots.
                if (out->count >= expected || out->count >= kMaxMatrixValues)
                    return fail(lineText(number) + ": " + name + " holds more numbers than its " +
                                std::to_string(out->rows) + " x " + std::to_string(out->cols));
                out->values[out->count++] = v;
            }
            if (closing) {
                std::string_view rest = text.substr(end + 1);
                while (!rest.empty() && isBlank(rest.front()))
                    rest.remove_prefix(1);
                if (!rest.empty())
                    return fail(unreadable(number, "text follows " + name + "'s ]"));
                if (out->count != expected)
                    return fail(lineText(number) + ": " + name + " holds " +
                                std::to_string(out->count) + " numbers where its " +
                                std::to_string(out->rows) + " x " + std::to_string(out->cols) +
                                " need " + std::to_string(expected));
                return true;
            }
            pos = end + 1;
        }
        // A continuation must be indented. A top-level line or the end of the lines means the [
        // was never closed.
        if (*at >= lines_.size() || lines_[*at].indent == 0)
            return fail(lineText(number) + ": " + name + "'s [ is never closed");
        text = lines_[*at].text;
        number = lines_[*at].number;
        ++*at;
    }
}

// A value the viewer does not read: a scalar on its line, a [ ] or { } sequence (over lines as
// long as it is open), or a block of lines indented below the key.
bool Reader::passOver(std::size_t* at, std::string_view value) {
    // Quotes are tracked so that brackets inside quoted text do not count. depth must return to 0,
    // and each line still open must be followed by an indented one. Whatever kind the value is,
    // the indented lines after it are then skipped.
    const int number = lines_[*at - 1].number;
    int depth = 0;
    char quote = 0;
    std::string_view text = value;
    int lineNumber = number;
    for (;;) {
        for (char c : text) {
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[' || c == '{') {
                if (++depth > kMaxNesting)
                    return fail(unreadable(lineNumber, "its brackets nest deeper than " +
                                                           std::to_string(kMaxNesting)));
            } else if (c == ']' || c == '}') {
                if (--depth < 0)
                    return fail(unreadable(lineNumber, "a ] or } closes nothing"));
            }
        }
        if (quote)
            return fail(unreadable(lineNumber, "a quote is not closed on its line"));
        if (depth == 0)
            break;
        if (*at >= lines_.size() || lines_[*at].indent == 0)
            return fail(lineText(number) + ": a [ or { is never closed");
        text = lines_[*at].text;
        lineNumber = lines_[*at].number;
        ++*at;
    }
    // A block below the key (a nested map, a list, a matrix the viewer does not use): its lines
    // were checked for text when the file was split, and are not read further.
    while (*at < lines_.size() && lines_[*at].indent > 0)
        ++*at;
    return true;
}

}  // namespace

// Checks run in order: the matrices' presence and shape, the distortion length, then the lens
// itself. Only after all of them pass are the outputs written.
bool parseCameraFile(const char* bytes, std::size_t size, LensModel* lens, int* width, int* height,
                     std::string* problem) {
    Reader reader(bytes, size);
    if (!reader.read(problem))
        return false;
    if (reader.camera.line == 0) {
        *problem = "it has no camera_matrix";
        return false;
    }
    if (reader.width == 0 || reader.height == 0) {
        *problem = "it gives no image_width and image_height";
        return false;
    }
    const Matrix& k = reader.camera;
    if (k.rows != 3 || k.cols != 3) {
        *problem = lineText(k.line) + ": camera_matrix is not 3 x 3";
        return false;
    }
    const double* m = k.values;
    // Row-major: m[0] fx, m[2] cx, m[4] fy, m[5] cy. The comparisons are exact, so the zeros must
    // be zeros and m[8] exactly 1.
    if (m[1] != 0.0 || m[3] != 0.0 || m[6] != 0.0 || m[7] != 0.0 || m[8] != 1.0) {
        *problem = lineText(k.line) + ": camera_matrix is not a camera's (fx 0 cx, 0 fy cy, 0 0 1)";
        return false;
    }
    const Matrix& d = reader.distortion;
    double c[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    if (d.line != 0) {
        const int terms = d.rows * d.cols;
        // Accepts 1 x 4, 4 x 1, 1 x 5 or 5 x 1. With four terms, k3 keeps the 0.0 that c starts
        // with, and a 2 x 2 is refused by the min test.
        if (std::min(d.rows, d.cols) != 1 || (terms != 4 && terms != 5)) {
            *problem = lineText(d.line) +
                       ": distortion_coefficients are not the 4 or 5 the viewer models (k1, k2, "
                       "p1, p2, k3)";
            return false;
        }
        std::copy(d.values, d.values + terms, c);
    }
    LensModel topDown;
    topDown.fx = m[0];
    topDown.cx = m[2];
    topDown.fy = m[4];
    topDown.cy = m[5];
    topDown.k1 = c[0];
    topDown.k2 = c[1];
    topDown.p1 = c[2];
    topDown.p2 = c[3];
    topDown.k3 = c[4];
    // The file counts rows downward. flippedRows with the height gives the upward form, and
    // cameraFileText uses the same call to go back, so lensProblem checks the lens as the viewer
    // will use it.
    const LensModel upward = flippedRows(topDown, reader.height);
    const std::string why = lensProblem(upward, reader.width, reader.height);
    if (!why.empty()) {
        *problem = why;
        return false;
    }
    *lens = upward;
    *width = reader.width;
    *height = reader.height;
    return true;
}

// Always writes all five distortion terms as 5 x 1, with a three-space indent. nframes and
// avg_reprojection_error are top-level keys that parseCameraFile passes over.
std::string cameraFileText(const LensModel& lens, int width, int height, double reprojectionError,
                           int views) {
    const LensModel t = flippedRows(lens, height);
    // Writes one flow list "[ a, b, ... ]" on a single line, so the data never spans lines.
    const auto list = [](std::initializer_list<double> values) {
        std::string text = "[ ";
        bool first = true;
        for (double v : values) {
            text += (first ? "" : ", ") + numberText(v);
            first = false;
        }
        return text + " ]";
    };
    std::string text = "%YAML:1.0\n---\n";
    text += "image_width: " + std::to_string(width) + "\n";
    text += "image_height: " + std::to_string(height) + "\n";
    text += "camera_matrix: !!opencv-matrix\n   rows: 3\n   cols: 3\n   dt: d\n   data: " +
            list({t.fx, 0.0, t.cx, 0.0, t.fy, t.cy, 0.0, 0.0, 1.0}) + "\n";
    text +=
        "distortion_coefficients: !!opencv-matrix\n   rows: 5\n   cols: 1\n   dt: d\n   data: " +
        list({t.k1, t.k2, t.p1, t.p2, t.k3}) + "\n";
    if (views > 0) {
        text += "nframes: " + std::to_string(views) + "\n";
        text += "avg_reprojection_error: " + numberText(reprojectionError) + "\n";
    }
    return text;
}
