// The truth file reader that every test and tool shares: it gives back what the generator wrote,
// and refuses, with the file and line in its message, anything the generator would not write.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SampleScene.h"

namespace {

using samplescene::FrameTruth;

// The writer's decimals: f and corners %.6f, rotation %.12f, translation %.9f.
constexpr double kFocalAndCornerDigits = 0.5e-6;
// Like the focal and corner bound above, this is half a unit in the twelfth decimal, the most that
// rounding to the written digits can move a value.
constexpr double kRotationDigits = 0.5e-12;
constexpr double kTranslationDigits = 0.5e-9;

// Each test gets a fresh folder in the system temporary directory. It holds one truth file at
// path_, written by write and removed with the folder after the test.
class TruthReader : public testing::Test {
  protected:
    void SetUp() override {
        // The process id in the name keeps test processes running at once from writing into the
        // same folder.
        folder_ = std::filesystem::temp_directory_path() /
                  ("scene-truth-reader-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        path_ = (folder_ / "scene-truth.csv").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void write(const std::vector<std::string>& lines) const {
        // Binary mode keeps each line's bytes as given, so a carriage return added by a case
        // reaches the reader unchanged; trunc replaces the file written by an earlier case.
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines) {
            out << line << '\n';
        }
        ASSERT_TRUE(out.good()) << path_;
    }

    std::filesystem::path folder_;
    std::string path_;
};

// The small tabletop path: the board in view at the start, out of it for a stretch.
samplescene::Options smallTabletop() {
    samplescene::Options options;
    // Forty frames; the frame search in RefusesWhatTheGeneratorWouldNotWrite needs a visible frame
    // and a partly visible one among them.
    options.frames = 40;
    return options;
}

TEST_F(TruthReader, GivesBackWhatTheGeneratorWrote) {
    const samplescene::Options options = smallTabletop();
    std::vector<FrameTruth> written;
    std::vector<std::string> lines = {samplescene::truthHeader()};
    for (int i = 0; i < samplescene::frameCount(options); ++i) {
        written.push_back(samplescene::frameTruth(options, i));
        lines.push_back(samplescene::truthLine(written.back()));
    }
    write(lines);

    std::vector<FrameTruth> rows;
    std::string error;
    ASSERT_TRUE(samplescene::readTruthFile(path_, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), written.size());
    int visible = 0, hidden = 0, partial = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        const FrameTruth& row = rows[i];
        const FrameTruth& truth = written[i];
        EXPECT_EQ(row.frame, truth.frame);
        EXPECT_EQ(row.visible, truth.visible);
        EXPECT_NEAR(row.f, truth.f, kFocalAndCornerDigits);
        for (int k = 0; k < 9; ++k) {
            EXPECT_NEAR(row.r[k], truth.r[k], kRotationDigits) << "r" << k + 1;
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(row.t[k], truth.t[k], kTranslationDigits) << "t" << k;
        }
        EXPECT_EQ(row.visibleCorners, truth.visibleCorners);
        for (int k = 0; k < samplescene::kCornerCount; ++k) {
            EXPECT_EQ(row.cornerVisible[k], truth.cornerVisible[k]) << "corner " << k;
            // A corner out of view is not in the file; the reader leaves it at zero.
            for (int axis = 0; axis < 2; ++axis) {
                EXPECT_NEAR(row.corners[2 * k + axis],
                            truth.cornerVisible[k] ? truth.corners[2 * k + axis] : 0.0,
                            kFocalAndCornerDigits)
                    << "corner " << k << " axis " << axis;
            }
        }
        // Written again, the line is the one in the file.
        EXPECT_EQ(samplescene::truthLine(row), lines[i + 1]);
        (truth.visible ? visible : hidden) += 1;
        // A partial line is one where the board counts as not visible yet some corners are in
        // view, the case where corner fields are filled only in part.
        partial += !truth.visible && truth.visibleCorners > 0 ? 1 : 0;
    }
    // Both kinds of line were read, and lines with part of the board among them.
    EXPECT_GT(visible, 0);
    EXPECT_GT(hidden, 0);
    EXPECT_GT(partial, 0);
}

TEST_F(TruthReader, HeaderAloneIsAnEmptyScene) {
    write({samplescene::truthHeader()});
    // Three stale rows show that the reader empties its output before filling it.
    std::vector<FrameTruth> rows(3);
    std::string error;
    EXPECT_TRUE(samplescene::readTruthFile(path_, &rows, &error)) << error;
    EXPECT_TRUE(rows.empty());
}

TEST_F(TruthReader, MissingFileIsNamed) {
    // SetUp creates only the folder, so path_ does not exist yet; the two stale rows must be gone
    // after the failure.
    std::vector<FrameTruth> rows(2);
    std::string error;
    EXPECT_FALSE(samplescene::readTruthFile(path_, &rows, &error));
    EXPECT_NE(error.find("cannot open " + path_), std::string::npos) << error;
    EXPECT_TRUE(rows.empty());
}

// Replaces the comma-separated field at a zero-based index with value, keeping every other field
// and comma. Example: for "a,b,c" and index 1, start moves past the first comma to 2 and end is
// the next comma at 3, giving "a,X,c"; for the last field end is npos and nothing follows the
// value.
std::string withField(const std::string& line, int index, const std::string& value) {
    std::string::size_type start = 0;
    for (int i = 0; i < index; ++i) {
        start = line.find(',', start) + 1;
    }
    const std::string::size_type end = line.find(',', start);
    return line.substr(0, start) + value +
           (end == std::string::npos ? std::string() : line.substr(end));
}

// Each case spoils one thing in three good lines, and the reader must refuse the file, name the
// path and the line, and leave no rows.
TEST_F(TruthReader, RefusesWhatTheGeneratorWouldNotWrite) {
    const samplescene::Options options = smallTabletop();
    // A frame with the whole board, and one with part of it out of the picture.
    int shown = -1, away = -1;
    for (int i = 0; i < samplescene::frameCount(options); ++i) {
        const FrameTruth truth = samplescene::frameTruth(options, i);
        if (truth.visible && shown < 0) {
            shown = i;
        }
        // Fewer than 40 of the 48 corners, and more than none, guarantees both a corner in view
        // and one out of it on that frame.
        if (!truth.visible && truth.visibleCorners > 0 && truth.visibleCorners < 40 && away < 0) {
            away = i;
        }
    }
    ASSERT_GE(shown, 0);
    ASSERT_GE(away, 0);
    const FrameTruth partial = samplescene::frameTruth(options, away);
    int in = 0, out = 0;  // a corner in view and one out of it on that frame
    // These scans stop inside the 48 corners because the chosen frame has at least one corner in
    // view and at least one out of view.
    while (!partial.cornerVisible[in]) {
        ++in;
    }
    while (partial.cornerVisible[out]) {
        ++out;
    }
    // Line 1 the header, line 2 a frame with the board, line 3 one with part of it.
    const std::vector<std::string> good = {
        samplescene::truthHeader(), samplescene::truthLine(samplescene::frameTruth(options, shown)),
        samplescene::truthLine(partial)};
    // This is the field index of corner 0's x. Corner k's x is at 19 + 2k and its y at 19 + 2k +
    // 1, so 48 corners end at field 114 and a full line has 115 fields. That matches the 114 and
    // 116 expected when one field is dropped or added.
    const int firstCorner = 19;
    using Lines = std::vector<std::string>;
    // what names the case in the trace, spoil changes a copy of the good lines, and message is a
    // substring the error must contain.
    const struct {
        const char* what;
        std::function<void(Lines&)> spoil;
        std::string message;  // part of the error
    } cases[] = {
        {"empty file", [](Lines& l) { l.clear(); }, "unexpected header"},
        {"header of another file", [](Lines& l) { l[0] = withField(l[0], 1, "F"); },
         "unexpected header"},
        {"header without the corners", [](Lines& l) { l[0] = l[0].substr(0, l[0].find(",x0")); },
         "unexpected header"},
        {"line without its last field", [](Lines& l) { l[1] = l[1].substr(0, l[1].rfind(',')); },
         ":2: 114 fields"},
        {"line with a field too many", [](Lines& l) { l[2] += ","; }, ":3: 116 fields"},
        {"blank line", [](Lines& l) { l.push_back(""); }, ":4: 1 fields"},
        {"frame not a whole number", [](Lines& l) { l[1] = withField(l[1], 0, "1.5"); },
         ":2: malformed"},
        {"negative frame", [](Lines& l) { l[1] = withField(l[1], 0, "-1"); }, ":2: malformed"},
        {"focal length with trailing text", [](Lines& l) { l[1] = withField(l[1], 1, "700x"); },
         ":2: malformed"},
        {"empty rotation entry", [](Lines& l) { l[2] = withField(l[2], 5, ""); }, ":3: malformed"},
        {"translation not finite", [](Lines& l) { l[1] = withField(l[1], 13, "nan"); },
         ":2: malformed"},
        {"translation infinite", [](Lines& l) { l[2] = withField(l[2], 11, "inf"); },
         ":3: malformed"},
        {"lens term not a number", [](Lines& l) { l[2] = withField(l[2], 16, "k"); },
         ":3: malformed"},
        {"visible neither 0 nor 1", [](Lines& l) { l[1] = withField(l[1], 18, "2"); },
         ":2: malformed"},
        {"visible board with an empty corner",
         [=](Lines& l) { l[1] = withField(l[1], firstCorner + 7, ""); }, ":2: malformed"},
        {"visible board with a word for a corner",
         [=](Lines& l) { l[1] = withField(l[1], firstCorner + 95, "abc"); }, ":2: malformed"},
        {"visible board with a corner's both fields empty",
         [=](Lines& l) {
             // Both x and y of corner 10 are emptied: a visible board may not leave a corner
             // blank, even as a pair.
             l[1] = withField(withField(l[1], firstCorner + 20, ""), firstCorner + 21, "");
         },
         ":2: malformed"},
        {"corner out of view with an x",
         [=](Lines& l) { l[2] = withField(l[2], firstCorner + 2 * out, "12.5"); }, ":3: malformed"},
        {"corner out of view with a y",
         [=](Lines& l) { l[2] = withField(l[2], firstCorner + 2 * out + 1, "12.5"); },
         ":3: malformed"},
        {"corner in view without its y",
         [=](Lines& l) { l[2] = withField(l[2], firstCorner + 2 * in + 1, ""); }, ":3: malformed"},
        {"corner in view with a word for its x",
         [=](Lines& l) { l[2] = withField(l[2], firstCorner + 2 * in, "x"); }, ":3: malformed"},
        {"carriage return before the newline", [](Lines& l) { l[1] += "\r"; }, ":2: malformed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy, so spoils never accumulate across cases.
        Lines lines = good;
        c.spoil(lines);
        write(lines);
        // One stale row, which a refusal must clear.
        std::vector<FrameTruth> rows(1);
        std::string error;
        EXPECT_FALSE(samplescene::readTruthFile(path_, &rows, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // The path must appear too, beside the line number held in message.
        EXPECT_NE(error.find(path_), std::string::npos) << error;
        EXPECT_TRUE(rows.empty());
    }
    // The unspoilt lines are read, so every refusal above is the spoilt field's doing.
    write(good);
    std::vector<FrameTruth> rows;
    std::string error;
    ASSERT_TRUE(samplescene::readTruthFile(path_, &rows, &error)) << error;
    // Two frame lines follow the header; the second keeps the partial frame's pattern of corners
    // in and out of view.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].frame, shown);
    EXPECT_TRUE(rows[0].visible);
    EXPECT_EQ(rows[0].visibleCorners, samplescene::kCornerCount);
    EXPECT_EQ(rows[1].frame, away);
    EXPECT_FALSE(rows[1].visible);
    EXPECT_EQ(rows[1].visibleCorners, partial.visibleCorners);
    EXPECT_TRUE(rows[1].cornerVisible[in]);
    EXPECT_FALSE(rows[1].cornerVisible[out]);
}

// The corners in view are whatever pairs are filled: on a line without the whole board any
// corner may be there or not, in any pattern.
TEST_F(TruthReader, TakesAnyCornersInViewWithoutTheWholeBoard) {
    // Frame 0 has the whole board, so every corner has a value to keep or drop.
    FrameTruth truth = samplescene::frameTruth(smallTabletop(), 0);
    ASSERT_TRUE(truth.visible);
    // Clearing visible lets the line carry only some corners, which a visible line could not.
    truth.visible = false;
    // These are the first and last corners of the top and bottom rows, plus corner 23.
    const int kept[] = {0, 7, 23, 40, 47};
    truth.visibleCorners = 0;
    for (int k = 0; k < samplescene::kCornerCount; ++k) {
        truth.cornerVisible[k] = std::find(std::begin(kept), std::end(kept), k) != std::end(kept);
        truth.visibleCorners += truth.cornerVisible[k] ? 1 : 0;
    }
    const std::string line = samplescene::truthLine(truth);
    write({samplescene::truthHeader(), line});
    std::vector<FrameTruth> rows;
    std::string error;
    ASSERT_TRUE(samplescene::readTruthFile(path_, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].visible);
    EXPECT_EQ(rows[0].visibleCorners, 5);
    for (int k = 0; k < samplescene::kCornerCount; ++k) {
        EXPECT_EQ(rows[0].cornerVisible[k], truth.cornerVisible[k]) << k;
        EXPECT_NEAR(rows[0].corners[2 * k], truth.cornerVisible[k] ? truth.corners[2 * k] : 0.0,
                    kFocalAndCornerDigits)
            << k;
    }
    // The line written again is byte for byte the one read, empty fields included.
    EXPECT_EQ(samplescene::truthLine(rows[0]), line);
}

}  // namespace
