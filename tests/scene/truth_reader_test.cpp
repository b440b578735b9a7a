// The truth file reader that every test and tool shares: it gives back what the generator wrote,
// and refuses, with the file and line in its message, anything the generator would not write.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SampleScene.h"

namespace {

using samplescene::FrameTruth;

// The writer's decimals: f and corners %.6f, rotation %.12f, translation %.9f.
constexpr double kFocalAndCornerDigits = 0.5e-6;
constexpr double kRotationDigits = 0.5e-12;
constexpr double kTranslationDigits = 0.5e-9;

class TruthReader : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("scene-truth-reader-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        path_ = (folder_ / "scene-truth.csv").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void write(const std::vector<std::string>& lines) const {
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
    int visible = 0, hidden = 0;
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
        for (int k = 0; k < 2 * samplescene::kCornerCount; ++k) {
            // A hidden board's corners are not in the file; the reader leaves them at zero.
            EXPECT_NEAR(row.corners[k], truth.visible ? truth.corners[k] : 0.0,
                        kFocalAndCornerDigits)
                << "corner field " << k;
        }
        // Written again, the line is the one in the file.
        EXPECT_EQ(samplescene::truthLine(row), lines[i + 1]);
        (truth.visible ? visible : hidden) += 1;
    }
    // Both kinds of line were read.
    EXPECT_GT(visible, 0);
    EXPECT_GT(hidden, 0);
}

TEST_F(TruthReader, HeaderAloneIsAnEmptyScene) {
    write({samplescene::truthHeader()});
    std::vector<FrameTruth> rows(3);
    std::string error;
    EXPECT_TRUE(samplescene::readTruthFile(path_, &rows, &error)) << error;
    EXPECT_TRUE(rows.empty());
}

TEST_F(TruthReader, MissingFileIsNamed) {
    std::vector<FrameTruth> rows(2);
    std::string error;
    EXPECT_FALSE(samplescene::readTruthFile(path_, &rows, &error));
    EXPECT_NE(error.find("cannot open " + path_), std::string::npos) << error;
    EXPECT_TRUE(rows.empty());
}

std::string withField(const std::string& line, int index, const std::string& value) {
    std::string::size_type start = 0;
    for (int i = 0; i < index; ++i) {
        start = line.find(',', start) + 1;
    }
    const std::string::size_type end = line.find(',', start);
    return line.substr(0, start) + value +
           (end == std::string::npos ? std::string() : line.substr(end));
}

TEST_F(TruthReader, RefusesWhatTheGeneratorWouldNotWrite) {
    const samplescene::Options options = smallTabletop();
    int shown = -1, away = -1;
    for (int i = 0; i < samplescene::frameCount(options) && (shown < 0 || away < 0); ++i) {
        (samplescene::frameTruth(options, i).visible ? shown : away) = i;
    }
    ASSERT_GE(shown, 0);
    ASSERT_GE(away, 0);
    // Line 1 the header, line 2 a frame with the board, line 3 one without it.
    const std::vector<std::string> good = {
        samplescene::truthHeader(), samplescene::truthLine(samplescene::frameTruth(options, shown)),
        samplescene::truthLine(samplescene::frameTruth(options, away))};
    const int firstCorner = 19;
    using Lines = std::vector<std::string>;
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
        {"hidden board with a corner",
         [=](Lines& l) { l[2] = withField(l[2], firstCorner + 40, "12.5"); }, ":3: malformed"},
        {"carriage return before the newline", [](Lines& l) { l[1] += "\r"; }, ":2: malformed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Lines lines = good;
        c.spoil(lines);
        write(lines);
        std::vector<FrameTruth> rows(1);
        std::string error;
        EXPECT_FALSE(samplescene::readTruthFile(path_, &rows, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_NE(error.find(path_), std::string::npos) << error;
        EXPECT_TRUE(rows.empty());
    }
    // The unspoilt lines are read, so every refusal above is the spoilt field's doing.
    write(good);
    std::vector<FrameTruth> rows;
    std::string error;
    ASSERT_TRUE(samplescene::readTruthFile(path_, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].frame, shown);
    EXPECT_TRUE(rows[0].visible);
    EXPECT_EQ(rows[1].frame, away);
    EXPECT_FALSE(rows[1].visible);
}

}  // namespace
