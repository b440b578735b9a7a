// The truth file: writing a frame's line and reading a whole file back.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "SampleScene.h"

namespace samplescene {

// Builds the column names: frame, f, r1..r9, tx, ty, tz, cx, cy, k1, k2, visible, then an x and y
// for each corner. For example, 4 corners give 19 + 8 = 27 fields. headerCorners compares a file's
// first line with this exact string, so renaming a column here makes older files unreadable.
std::string truthHeader(int cornerCount) {
    std::string header = "frame,f";
    for (int i = 1; i <= 9; ++i) {
        header += ",r" + std::to_string(i);
    }
    header += ",tx,ty,tz,cx,cy,k1,k2,visible";
    for (int k = 0; k < cornerCount; ++k) {
        header += ",x" + std::to_string(k) + ",y" + std::to_string(k);
    }
    return header;
}

// Fields follow the header's order. f and the principal point are written with 6 decimals,
// rotation with 12, and translation and distortion with 9. A hidden corner writes two empty
// fields, so every line keeps the header's field count, which readTruthFile checks.
std::string truthLine(const FrameTruth& truth) {
    char buffer[64];
    std::string line = std::to_string(truth.frame);
    std::snprintf(buffer, sizeof buffer, ",%.6f", truth.f);
    line += buffer;
    for (double r : truth.r) {
        std::snprintf(buffer, sizeof buffer, ",%.12f", r);
        line += buffer;
    }
    for (double t : truth.t) {
        std::snprintf(buffer, sizeof buffer, ",%.9f", t);
        line += buffer;
    }
    std::snprintf(buffer, sizeof buffer, ",%.6f,%.6f,%.9f,%.9f", truth.cx, truth.cy, truth.k1,
                  truth.k2);
    line += buffer;
    line += truth.visible ? ",1" : ",0";
    for (int k = 0; k < truth.cornerCount; ++k) {
        if (truth.cornerVisible[k]) {
            std::snprintf(buffer, sizeof buffer, ",%.6f,%.6f", truth.corners[2 * k],
                          truth.corners[2 * k + 1]);
            line += buffer;
        } else {
            line += ",,";
        }
    }
    return line;
}

namespace {

// frame, f, r1..r9, tx ty tz, cx cy k1 k2, visible, then x and y of every corner.
constexpr int kTruthLeadingFields = 1 + 1 + 9 + 3 + 4 + 1;

// The corner count of a truth header: its fields must be exactly truthHeader(n), n the corners
// of a board the generator draws. 0 when it is not such a header.
int headerCorners(const std::string& header) {
    // Fields are commas plus one. For example, 48 corners give 19 + 96 = 115 fields and 114
    // commas, so cornerFields is 96 and n is 48.
    const int commas = static_cast<int>(std::count(header.begin(), header.end(), ','));
    const int cornerFields = commas + 1 - kTruthLeadingFields;
    if (cornerFields <= 0 || cornerFields % 2 != 0) {
        return 0;
    }
    const int n = cornerFields / 2;
    // Beyond the range limits, the full comparison with truthHeader(n) rejects a header whose
    // field count is right but whose names or order differ.
    if (n < kMinBoardSide * kMinBoardSide || n > kMaxCornerCount || header != truthHeader(n)) {
        return 0;
    }
    return n;
}

bool parseTruthNumber(const std::string& text, double* value) {
    // Without this check, strtod on "" would leave end at the start, which equals the end of the
    // empty text, and an empty field would read as 0.
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    // The whole text must be consumed, so "1.5x" fails. isfinite also refuses "nan" and "inf",
    // which strtod accepts.
    return end == text.c_str() + text.size() && std::isfinite(*value);
}

bool parseFrameNumber(const std::string& text, int* value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtol sets errno only on overflow and leaves it unchanged otherwise, so it must be cleared
    // first. Negative values and values above the int maximum are refused before the cast.
    errno = 0;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str() + text.size() || errno != 0 || number < 0 ||
        number > std::numeric_limits<int>::max()) {
        return false;
    }
    *value = static_cast<int>(number);
    return true;
}

// Splits at every comma; a line ending in a comma has an empty last field.
void splitTruthFields(const std::string& line, std::vector<std::string>* fields) {
    // For example, "a,,b" gives three fields and "a," gives two, so the empty fields of hidden
    // corners are counted.
    fields->clear();
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type comma = line.find(',', start);
        if (comma == std::string::npos) {
            fields->push_back(line.substr(start));
            return;
        }
        fields->push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
}

}  // namespace

bool readTruthFile(const std::string& path, std::vector<FrameTruth>* rows, std::string* error) {
    rows->clear();
    std::ifstream in(path);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    std::string line;
    // Both an empty file and a header that headerCorners refuses end up here as 0.
    const int corners = std::getline(in, line) ? headerCorners(line) : 0;
    if (corners == 0) {
        *error = "unexpected header in " + path;
        return false;
    }
    const int fieldCount = kTruthLeadingFields + 2 * corners;
    std::vector<std::string> fields;
    int lineNumber = 1;
    while (std::getline(in, line)) {
        ++lineNumber;
        splitTruthFields(line, &fields);
        const std::string where = path + ":" + std::to_string(lineNumber);
        // Any line with the wrong field count aborts the whole read, and rows is cleared so the
        // caller never sees a partial table.
        if (static_cast<int>(fields.size()) != fieldCount) {
            *error = where + ": " + std::to_string(fields.size()) + " fields";
            rows->clear();
            return false;
        }
        FrameTruth row;
        row.cornerCount = corners;
        // The && chain stops parsing at the first bad field, so later fields of a failed line are
        // left unparsed.
        bool ok = parseFrameNumber(fields[0], &row.frame);
        ok = ok && parseTruthNumber(fields[1], &row.f);
        for (int i = 0; i < 9; ++i) {
            ok = ok && parseTruthNumber(fields[2 + i], &row.r[i]);
        }
        for (int i = 0; i < 3; ++i) {
            ok = ok && parseTruthNumber(fields[11 + i], &row.t[i]);
        }
        ok = ok && parseTruthNumber(fields[14], &row.cx) && parseTruthNumber(fields[15], &row.cy) &&
             parseTruthNumber(fields[16], &row.k1) && parseTruthNumber(fields[17], &row.k2);
        ok = ok && (fields[18] == "0" || fields[18] == "1");
        row.visible = fields[18] == "1";
        // A corner's two fields are both filled (it is visible) or both empty; a visible board
        // has them all.
        for (int k = 0; k < corners && ok; ++k) {
            const std::string& x = fields[19 + 2 * k];
            const std::string& y = fields[20 + 2 * k];
            // Empty pairs are accepted only when visible is 0; on a visible row ok becomes false
            // and the loop ends. One empty and one filled field goes on to parsing, which fails on
            // the empty one.
            if (x.empty() && y.empty()) {
                ok = !row.visible;
                continue;
            }
            ok = parseTruthNumber(x, &row.corners[2 * k]) &&
                 parseTruthNumber(y, &row.corners[2 * k + 1]);
            row.cornerVisible[k] = true;
            ++row.visibleCorners;
        }
        if (!ok) {
            *error = where + ": malformed line";
            rows->clear();
            return false;
        }
        rows->push_back(row);
    }
    // getline stops both at end of file and on a read error; bad() tells the error apart from a
    // normal end.
    if (in.bad()) {
        *error = "error while reading " + path;
        rows->clear();
        return false;
    }
    return true;
}

}  // namespace samplescene
