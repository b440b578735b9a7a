// The pose export over image lists and videos with known cameras, and its handling of input it
// cannot read, in-process and as a program.
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "BoardSearch.h"
#include "LensModelFile.h"
#include "SampleScene.h"
#include "TrackPoses.h"
#include "Tracker.h"
#include "ar_board.h"
#include "size_change_video.h"

namespace {

namespace fs = std::filesystem;

// Columns: frame; width, height and found; f; nine rotation entries; three translation entries; x
// and y per corner; and shown. For the default 8x6 board that is 1 + 3 + 1 + 9 + 3 + 96 + 1 = 113.
const int kColumns = 1 + 3 + 1 + 9 + 3 + 2 * kDefaultBoard.corners() + 1;  // frame .. shown
const double kCornerTolerance = 0.15;                                  // px, lossless images
const double kReprojectionTolerance = 0.5;                             // px, through the CSV's pose

// Splits one CSV line; fields may be quoted with doubled quotes inside.
std::vector<std::string> splitCsv(const std::string& line) {
    // Starts with one empty field, so an empty line gives one field and a trailing comma gives an
    // empty last field. For example, a,"b,""c""" splits into a and b,"c.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Inside quotes, a doubled quote yields one quote character, and i skips the second
            // one. A single quote ends the quoted part.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// The first line fills *header, and each following line becomes one row.
std::vector<std::vector<std::string>> rowsOf(const std::string& csv, std::string* header) {
    std::istringstream in(csv);
    std::string line;
    std::getline(in, *header);
    std::vector<std::vector<std::string>> rows;
    while (std::getline(in, line))
        rows.push_back(splitCsv(line));
    return rows;
}

// The corners of a row, and where the row's pose puts the board corners (bottom-up pixels).
struct RowGeometry {
    std::array<cv::Point2d, kDefaultBoard.corners()> corners;
    std::array<cv::Point2d, kDefaultBoard.corners()> reprojected;
};

// Reads the picture size from columns 1–2, f from column 4, the row-major rotation from columns
// 5–13, the translation from 14–16 and the corners from 17 on. It then projects each board point
// through a pinhole camera with its principal point at the picture centre.
RowGeometry geometryOf(const std::vector<std::string>& row) {
    RowGeometry g;
    const int width = std::stoi(row[1]), height = std::stoi(row[2]);
    const double f = std::stod(row[4]);
    double r[9], t[3];
    for (int i = 0; i < 9; ++i)
        r[i] = std::stod(row[5 + i]);
    for (int i = 0; i < 3; ++i)
        t[i] = std::stod(row[14 + i]);
    for (int k = 0; k < kDefaultBoard.corners(); ++k) {
        g.corners[k] = {std::stod(row[17 + 2 * k]), std::stod(row[18 + 2 * k])};
        // The board lies in the plane z = 0 with 8 corners per row and 2.5 per square. Corner k =
        // 10, for example, sits at x = 5, y = 2.5, which is why only the first two columns of r
        // are used.
        const double x = 2.5 * (k % 8), y = 2.5 * (k / 8);
        const double xc = r[0] * x + r[1] * y + t[0];
        const double yc = r[3] * x + r[4] * y + t[1];
        const double zc = r[6] * x + r[7] * y + t[2];
        // Integer halves: for 640x480 the principal point is (320, 240).
        g.reprojected[k] = {f * xc / zc + width / 2, f * yc / zc + height / 2};
    }
    return g;
}

class TrackPosesTest : public testing::Test {
  protected:
    void SetUp() override {
        // The folder is named by process id and test name, so tests running side by side never
        // share files. TearDown removes it with everything in it.
        dir_ = fs::temp_directory_path() /
               ("track_poses_test_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes a frame (bottom-up, as rendered) as an image file, top row first.
    std::string writeImage(const std::string& name, const cv::Mat& bottomUp) {
        cv::Mat topDown;
        // Stored top row first because the tool flips image files back to bottom-up when it reads
        // them.
        cv::flip(bottomUp, topDown, 0);
        const std::string path = (dir_ / name).string();
        EXPECT_TRUE(cv::imwrite(path, topDown));
        return path;
    }

    int run(const std::vector<std::string>& args) {
        // Both streams are emptied, so each call sees only its own output.
        out_.str("");
        err_.str("");
        return runTrackPoses(args, out_, err_);
    }

    fs::path dir_;
    std::ostringstream out_, err_;
};

// Three cameras shared by the tests. Each row is checked against the camera that rendered its
// frame.
const artest::Camera kCameras[] = {
    artest::orbit(-60, 45, 60, 700, 640, 480, 10),
    artest::orbit(30, 60, 55, 650, 640, 480, 0),
    artest::orbit(150, 40, 65, 760, 640, 480, -15),
};

TEST_F(TrackPosesTest, ImageListGivesPosesAndCornersOfEveryFrame) {
    artest::FrameStyle noBoard;
    noBoard.drawBoard = false;
    // The second name holds a comma and quotes, which the CSV must quote so that splitCsv gets the
    // path back whole. The third frame has no board and a different size.
    const std::vector<std::string> paths = {
        writeImage("a.png", artest::renderBoardFrame(kCameras[0])),
        writeImage("view, \"two\".png", artest::renderBoardFrame(kCameras[1])),
        writeImage("empty.png",
                   artest::renderBoardFrame(artest::orbit(0, 50, 60, 350, 320, 240), noBoard)),
        writeImage("c.png", artest::renderBoardFrame(kCameras[2])),
    };
    ASSERT_EQ(run(paths), 0) << err_.str();
    EXPECT_EQ(err_.str(), "");
    std::string header;
    const auto rows = rowsOf(out_.str(), &header);
    EXPECT_EQ(
        header.rfind("frame,width,height,found,f,r1,r2,r3,r4,r5,r6,r7,r8,r9,tx,ty,tz,x0,y0,x1,", 0),
        0u);
    EXPECT_EQ(splitCsv(header).size(), static_cast<size_t>(kColumns));
    EXPECT_EQ(splitCsv(header).back(), "shown");
    ASSERT_EQ(rows.size(), 4u);

    // A null pointer marks the frame without a board, whose row must show found 0 and blank pose
    // and corner columns.
    const artest::Camera* cameraOfRow[] = {&kCameras[0], &kCameras[1], nullptr, &kCameras[2]};
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(paths[i]);
        ASSERT_EQ(row.size(), static_cast<size_t>(kColumns));
        EXPECT_EQ(row[0], paths[i]);
        if (!cameraOfRow[i]) {
            EXPECT_EQ(row[1], "320");
            EXPECT_EQ(row[2], "240");
            EXPECT_EQ(row[3], "0");
            // Columns 4 up to the one before shown (f, rotation, translation and corners) are all
            // blank.
            for (int c = 4; c < kColumns - 1; ++c)
                EXPECT_EQ(row[c], "") << "column " << c;
            EXPECT_EQ(row[kColumns - 1], "0");
            continue;
        }
        const artest::Camera& camera = *cameraOfRow[i];
        EXPECT_EQ(row[1], "640");
        EXPECT_EQ(row[2], "480");
        ASSERT_EQ(row[3], "1");
        // The focal length must be within 2 % of the rendering camera's.
        EXPECT_NEAR(std::stod(row[4]), camera.f, 0.02 * camera.f);
        const RowGeometry g = geometryOf(row);
        const auto truth = artest::truthCorners(camera);
        EXPECT_LT(artest::cornerError(g.corners, truth), kCornerTolerance);
        for (int k = 0; k < kDefaultBoard.corners(); ++k) {
            // The CSV's own pose must put the board corners onto its own corners. This checks the
            // rotation order, the sign of the translation and the centred principal point that
            // geometryOf assumes.
            EXPECT_LT(cv::norm(g.reprojected[k] - g.corners[k]), kReprojectionTolerance) << k;
        }
    }
}

TEST_F(TrackPosesTest, CornersAreTheViewersOwn) {
    const std::string path = writeImage("frame.png", artest::renderBoardFrame(kCameras[1]));
    ASSERT_EQ(run({path}), 0) << err_.str();
    std::string header;
    const auto rows = rowsOf(out_.str(), &header);
    ASSERT_EQ(rows.size(), 1u);
    // The viewer's steps on the same picture, turned bottom-up as the capture turns frames.
    cv::Mat frame;
    // The same decode and flip the tool applies, so both searches see identical pixels.
    cv::flip(cv::imread(path), frame, 0);
    ImagePtr gray = preProcessImage(frame);
    BoardSearch search;
    const CornerResult result = search.find(*gray);
    ASSERT_EQ(result.found, 1);
    const RowGeometry g = geometryOf(rows[0]);
    for (int k = 0; k < kDefaultBoard.corners(); ++k) {
        // The printed corners, cast back to float, must match the search's points within a few
        // units in the last place.
        EXPECT_FLOAT_EQ(static_cast<float>(g.corners[k].x), result.points[k].x);
        EXPECT_FLOAT_EQ(static_cast<float>(g.corners[k].y), result.points[k].y);
    }
}

TEST_F(TrackPosesTest, VideoGivesOneLinePerFrameInOrder) {
    const std::string path = (dir_ / "clip.avi").string();
    // Frame 2 is drawn without a board. The frames cycle through the three cameras, so frames 3
    // and 4 reuse cameras 0 and 1.
    const bool boardIn[] = {true, true, false, true, true};
    {
        // The writer lives in its own scope, so the file is finished and closed before the tool
        // opens it.
        cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10,
                               cv::Size(640, 480));
        ASSERT_TRUE(writer.isOpened());
        artest::FrameStyle noBoard;
        noBoard.drawBoard = false;
        for (int i = 0; i < 5; ++i) {
            const cv::Mat bottomUp = artest::renderBoardFrame(
                kCameras[i % 3], boardIn[i] ? artest::FrameStyle() : noBoard);
            cv::Mat topDown;
            cv::flip(bottomUp, topDown, 0);
            writer.write(topDown);
        }
    }
    ASSERT_EQ(run({path}), 0) << err_.str();
    std::string header;
    const auto rows = rowsOf(out_.str(), &header);
    ASSERT_EQ(rows.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(rows[i].size(), static_cast<size_t>(kColumns));
        // Video rows are named by their frame index, 0 to 4, in order.
        EXPECT_EQ(rows[i][0], std::to_string(i));
        EXPECT_EQ(rows[i][1], "640");
        EXPECT_EQ(rows[i][2], "480");
        EXPECT_EQ(rows[i][3], boardIn[i] ? "1" : "0");
        if (!boardIn[i])
            continue;
        const artest::Camera& camera = kCameras[i % 3];
        EXPECT_NEAR(std::stod(rows[i][4]), camera.f, 0.03 * camera.f);
        const RowGeometry g = geometryOf(rows[i]);
        // Compressed frames: the corners keep to the truth less tightly than lossless ones.
        EXPECT_LT(artest::cornerError(g.corners, artest::truthCorners(camera)), 0.5);
    }
}

TEST_F(TrackPosesTest, UnreadableInputEndsWithAMessageAndNonZeroStatus) {
    const std::string good = writeImage("good.png", artest::renderBoardFrame(kCameras[0]));
    const std::string garbage = (dir_ / "garbage.avi").string();
    {
        std::ofstream out(garbage, std::ios::binary);
        // A fixed seed makes the random bytes the same on every run.
        cv::RNG rng(5);
        for (int i = 0; i < 4096; ++i)
            out.put(static_cast<char>(rng.uniform(0, 256)));
    }
    const std::string emptyFile = (dir_ / "empty.png").string();
    std::ofstream(emptyFile).close();
    const std::string truncated = (dir_ / "truncated.png").string();
    {
        std::ifstream in(good, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Only the first third of a valid PNG is kept.
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 3);
    }
    const std::string missing = (dir_ / "missing.avi").string();

    const struct {
        const char* name;
        std::vector<std::string> args;
        // A single file never reaches the header. A list writes the header and the good image's
        // line, two lines, before it stops at the bad file; in the third case the good image after
        // the bad one is never read.
        size_t linesBefore;  // CSV lines (header included) written before the failure
    } cases[] = {
        {"missing file", {missing}, 0},
        {"random bytes", {garbage}, 0},
        {"empty file", {emptyFile}, 0},
        {"a directory", {dir_.string()}, 0},
        {"list with a missing file", {good, missing}, 2},
        {"list with an empty file", {good, emptyFile, good}, 2},
        {"list with a truncated file", {good, truncated}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.args), 1);
        // Both the video path ("as a video or an image") and the image path ("image '...'") start
        // with this text.
        EXPECT_NE(err_.str().find("track_poses: cannot read"), std::string::npos) << err_.str();
        const std::string out = out_.str();
        EXPECT_EQ(static_cast<size_t>(std::count(out.begin(), out.end(), '\n')), c.linesBefore);
    }
    // No arguments at all is a usage error, status 2.
    EXPECT_EQ(run({}), 2);
    EXPECT_NE(err_.str().find("usage"), std::string::npos);
}

// The program itself: exit status and standard error, without a crash.
TEST_F(TrackPosesTest, ProgramExitsNonZeroOnUnreadableInput) {
    const std::string missing = (dir_ / "missing.avi").string();
    const std::string errors = (dir_ / "stderr.txt").string();
    const std::string command =
        std::string(TRACK_POSES_EXE) + " '" + missing + "' > /dev/null 2> '" + errors + "'";
    // The paths are single-quoted for the shell. WIFEXITED fails the test if the program died from
    // a signal.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "the program did not exit normally";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream in(errors);
    std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(message.find("cannot read '" + missing + "'"), std::string::npos) << message;

    // The program with no arguments must exit 2 without crashing.
    const int usage = std::system((std::string(TRACK_POSES_EXE) + " 2> /dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(usage));
    EXPECT_EQ(WEXITSTATUS(usage), 2);
}

// The board options: each value is checked, a bad one ends the run with a usage error that says
// what is wrong, before anything is read or written.
TEST_F(TrackPosesTest, BoardOptionsAreCheckedWithAUsageError) {
    const std::string good = writeImage("good.png", artest::renderBoardFrame(kCameras[0]));
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--board", "17x6", good}, "3 to 16 inner corners per row, not 17"},
        {{"--board", "9x2", good}, "3 to 16 rows of inner corners, not 2"},
        {{"--board", "9", good}, "--board takes COLUMNSxROWS"},
        {{"--board", "9x6x2", good}, "--board takes COLUMNSxROWS"},
        {{"--board", "-9x6", good}, "--board takes COLUMNSxROWS"},
        {{"--board"}, "--board needs a value"},
        {{"--square", "0", good}, "greater than 0"},
        {{"--square", "-2.5", good}, "greater than 0"},
        {{"--square", "nan", good}, "greater than 0"},
        {{"--square", "inf", good}, "greater than 0"},
        {{"--square", "2.5cm", good}, "--square takes a number"},
        {{"--square", "1e8", good}, "a number from 0.001 to 1000"},
        {{"--square", "0.0001", good}, "a number from 0.001 to 1000"},
        {{"--steady", "--square"}, "--square needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : std::string()));
        // Each bad value gives status 2, a message naming the fault, the usage text, and nothing
        // on out, so the header is never written.
        EXPECT_EQ(run(c.args), 2);
        EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
        EXPECT_NE(err_.str().find("usage"), std::string::npos);
        EXPECT_EQ(out_.str(), "");
    }
}

// The program against faults: an undecodable frame is skipped with a note and the rest tracked;
// a video whose picture size changes is tracked up to the change, which ends the run in words;
// a write that does not reach its file (standard output on a full device, a camera file into a
// folder that is gone or onto a device) ends with a non-zero status and the cause, and a camera
// file that cannot be used is refused in words, never with a signal.
TEST_F(TrackPosesTest, FaultsEndWithTheirCauseAndABadFrameIsSkipped) {
    // 14 frames, of which frame 6 is damaged below.
    constexpr int kFrames = 14, kBroken = 6;
    const std::string video = (dir_ / "one-broken.avi").string();
    {
        cv::VideoWriter writer(video, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10,
                               cv::Size(640, 480));
        ASSERT_TRUE(writer.isOpened());
        for (int i = 0; i < kFrames; ++i) {
            cv::Mat topDown;
            cv::flip(artest::renderBoardFrame(kCameras[i % 3]), topDown, 0);
            writer.write(topDown);
        }
    }
    {
        // The frame's JPEG header marker damaged: the library's decoder refuses that frame.
        std::ifstream in(video, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The first "00dc" chunk after "movi" is frame 0. Each of the six further finds steps one
        // chunk, landing on frame 6. The +8 skips the chunk's tag and size.
        size_t chunk = bytes.find("00dc", bytes.find("movi"));
        for (int i = 0; i < kBroken; ++i)
            chunk = bytes.find("00dc", chunk + 8);
        const size_t header = bytes.find("\xff\xc0", chunk + 8);
        ASSERT_NE(header, std::string::npos);
        // Overwrites the byte after the 0xFF of that marker, so only that frame's decode fails.
        bytes[header + 1] = 0x01;
        std::ofstream(video, std::ios::binary) << bytes;
    }
    // A video whose picture size changes after kFirstSizeFrames frames.
    constexpr int kFirstSizeFrames = 24;
    const std::string joined = (dir_ / "size-change.ts").string();
    // The expected message names the change from 320x240 to 160x120 at frame 24.
    ASSERT_TRUE(sizechange::writeJoinedTs(joined, "FMP4", cv::Size(320, 240), kFirstSizeFrames,
                                          cv::Size(160, 120), 12));
    const std::string image = writeImage("good.png", artest::renderBoardFrame(kCameras[0]));
    // Writes a lens with fx = fy = 700 and its principal point at the centre of the given picture
    // size, with an RMS of 0 and no views.
    const auto lensFile = [&](const std::string& name, int width, int height) {
        LensModel lens;
        lens.fx = lens.fy = 700.0;
        lens.cx = width / 2;
        lens.cy = height / 2;
        const std::string path = (dir_ / name).string();
        std::string error;
        EXPECT_TRUE(writeLensModel(path, lens, cv::Size(width, height), 0.0, 0, &error)) << error;
        return path;
    };
    const std::string lens = lensFile("lens.yml", 640, 480);
    const std::string otherSize = lensFile("lens-1280.yml", 1280, 720);
    const std::string crash = (dir_ / "crash.yml").string();
    // Text the YAML parser cannot take. The tool must refuse it in words, not with a signal.
    std::ofstream(crash) << "%YAML:1.\n-t:d\n :";
    // A folder that is never created, and the end of the test checks that it still does not exist.
    const std::string gone = (dir_ / "gone").string();
    const std::string saved = (dir_ / "saved.yml").string();
    const std::string exe = TRACK_POSES_EXE;
    const struct {
        const char* name;
        std::string command;
        int status;
        const char* message;
        // Cases writing to /dev/full have no CSV file to read, and are checked for the ENOSPC text
        // instead.
        int rows;  // CSV rows written to the file out.csv; -1: not looked at
    } cases[] = {
        {"a frame that does not decode", exe + " '" + video + "'", 0,
         "1 frame skipped: 6 does not decode", kFrames - 1},
        {"a video whose picture size changes", exe + " '" + joined + "'", 1,
         "size-change.ts: the picture size changes from 320x240 to 160x120 at frame 24; the "
         "frames from there on are not read",
         kFirstSizeFrames},
        {"standard output on a full device", exe + " '" + video + "' > /dev/full", 1,
         "could not be written", -1},
        {"an image's line to a full device", exe + " '" + image + "' > /dev/full", 1,
         "could not be written", -1},
        {"camera file into a folder that is gone",
         exe + " --camera-model '" + lens + "' --save-camera-model '" + gone + "/lens.yml' '" +
             image + "'",
         1, "cannot write the camera file", 1},
        {"camera file onto a device",
         exe + " --camera-model '" + lens + "' --save-camera-model /dev/full '" + image + "'", 1,
         "it is not a regular file", 1},
        {"camera file written",
         exe + " --camera-model '" + lens + "' --save-camera-model '" + saved + "' '" + image + "'",
         0, "", 1},
        {"camera file that crashed the library's parser",
         exe + " --camera-model '" + crash + "' '" + image + "'", 1,
         "crash.yml': it is not a camera file", 0},
        {"camera file for another picture size",
         exe + " --camera-model '" + otherSize + "' '" + video + "'", 1,
         "the camera file is made for 1280x720, the video is 640x480", 0},
    };
    const std::string out = (dir_ / "out.csv").string();
    const std::string errors = (dir_ / "stderr.txt").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Commands that already send out to /dev/full keep that redirection. All others send out
        // to out.csv, which the shell truncates before each run, so no rows carry over from the
        // previous case.
        const bool toFile = c.command.find("> /dev/full") == std::string::npos;
        const std::string command =
            c.command + (toFile ? " > '" + out + "'" : std::string()) + " 2> '" + errors + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << "the program did not exit normally";
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        std::ifstream err(errors);
        const std::string message((std::istreambuf_iterator<char>(err)),
                                  std::istreambuf_iterator<char>());
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        if (c.status != 0) {
            // A failing run reports exactly one line on err.
            EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        }
        if (c.rows < 0) {
            EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
            continue;
        }
        std::ifstream csv(out);
        const std::string text((std::istreambuf_iterator<char>(csv)),
                               std::istreambuf_iterator<char>());
        std::string header;
        const auto rows = rowsOf(text, &header);
        ASSERT_EQ(static_cast<int>(rows.size()), c.rows);
        // Only the size-change case expects 24 rows: the rows of the first size, each under its
        // own index.
        if (c.rows == kFirstSizeFrames) {
            // The frames of the first size, each under its own index.
            for (int i = 0; i < kFirstSizeFrames; ++i)
                EXPECT_EQ(rows[i][0], std::to_string(i));
        }
        if (c.rows == kFrames - 1) {
            // Every other frame, under its own index: the gap names the skipped one.
            for (int i = 0, row = 0; i < kFrames; ++i) {
                if (i == kBroken)
                    continue;
                EXPECT_EQ(rows[row][0], std::to_string(i));
                EXPECT_EQ(rows[row][3], "1") << "frame " << i;
                ++row;
            }
        }
    }
    LensModel back;
    cv::Size picture;
    std::string error;
    // Reads back the file from the "camera file written" case. Its fx must still be the 700 it was
    // loaded with.
    EXPECT_TRUE(readLensModel(saved, &back, &picture, &error)) << error;
    EXPECT_EQ(back.fx, 700.0);
    EXPECT_FALSE(fs::exists(gone));
}

// Frames of the sample scene drawn with a 9 x 6 board: with --board 9x6 the header names its 54
// corners and every frame has them, at the truth's corners, with the truth's camera (the square
// sets the unit of the translation); with the default board nothing is found.
TEST_F(TrackPosesTest, TheBoardOptionTracksA9x6Board) {
    samplescene::Options scene;
    scene.boardColumns = 9;
    scene.boardRows = 6;
    const int frames[] = {20, 104, 250};
    std::vector<std::string> paths;
    std::vector<samplescene::FrameTruth> truths;
    for (int frame : frames) {
        cv::Mat topDown, bottomUp;
        // The scene renders top row first. The flip gives the bottom-up frame that writeImage
        // expects, and writeImage flips it back.
        samplescene::renderFrame(scene, frame, &topDown);
        cv::flip(topDown, bottomUp, 0);
        paths.push_back(writeImage("frame" + std::to_string(frame) + ".png", bottomUp));
        truths.push_back(samplescene::frameTruth(scene, frame));
        ASSERT_TRUE(truths.back().visible);
    }
    for (double square : {2.5, 5.0}) {
        // The argument text is built from the square value, so both runs use the same parsing
        // path.
        std::vector<std::string> args = {"--board", "9x6", "--square", square == 2.5 ? "2.5" : "5"};
        args.insert(args.end(), paths.begin(), paths.end());
        ASSERT_EQ(run(args), 0) << err_.str();
        std::string header;
        const auto rows = rowsOf(out_.str(), &header);
        EXPECT_EQ(static_cast<int>(splitCsv(header).size()), 1 + 3 + 1 + 9 + 3 + 2 * 54 + 1);
        // The last 14 characters are ",x53,y53,shown", naming corner 53, the last of 9 × 6 = 54.
        EXPECT_EQ(header.substr(header.size() - 14), ",x53,y53,shown");
        ASSERT_EQ(rows.size(), paths.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::vector<std::string>& row = rows[i];
            const samplescene::FrameTruth& t = truths[i];
            ASSERT_EQ(row.size(), 1u + 3 + 1 + 9 + 3 + 2 * 54 + 1);
            ASSERT_EQ(row[3], "1") << paths[i];
            EXPECT_NEAR(std::stod(row[4]), t.f, 0.01 * t.f) << paths[i];
            // The translation scales with the square: with --square 5 the distance tz is twice the
            // truth's, which is given for a square of 2.5.
            EXPECT_NEAR(std::stod(row[16]), square / 2.5 * t.t[2], 0.02 * square / 2.5 * t.t[2]);
            for (int k = 0; k < 54; ++k) {
                const cv::Point2d c(std::stod(row[17 + 2 * k]), std::stod(row[18 + 2 * k]));
                // t.corners holds x and y of each corner in turn, so corner k is at indices 2k and
                // 2k + 1.
                EXPECT_LT(cv::norm(c - cv::Point2d(t.corners[2 * k], t.corners[2 * k + 1])), 0.3)
                    << paths[i] << " corner " << k;
            }
        }
    }
    // With the default 8x6 board, the 9x6 board is found in no frame, and the header names 48
    // corners.
    ASSERT_EQ(run(paths), 0);
    std::string header;
    for (const auto& row : rowsOf(out_.str(), &header)) {
        EXPECT_EQ(row[3], "0") << row[0];
    }
    EXPECT_EQ(header.substr(header.size() - 14), ",x47,y47,shown");
}

// The 9 x 6 variant of the sample scene, tracked as the viewer does (the test command writes it;
// a run folder without it skips this): every frame that shows the whole board finds it, and
// where the board is tilted 20 degrees or more from facing the camera the focal length is within
// 1 % of the truth.
TEST_F(TrackPosesTest, The9x6SampleSceneIsTrackedWithTheTruthsFocalLength) {
    // SAMPLE_9X6_VIDEO is a path fixed at build time. Without the file the test is skipped, not
    // failed.
    const std::string video = SAMPLE_9X6_VIDEO;
    if (!fs::exists(video)) {
        GTEST_SKIP() << video << " is not there (the test command writes it)";
    }
    std::vector<samplescene::FrameTruth> truth;
    std::string error;
    ASSERT_TRUE(samplescene::readTruthFile(samplescene::truthPathFor(video), &truth, &error))
        << error;
    ASSERT_EQ(run({"--board", "9x6", video}), 0) << err_.str();
    std::string header;
    const auto rows = rowsOf(out_.str(), &header);
    // The truth file holds one entry per video frame, so rows and truths pair up by index.
    ASSERT_EQ(rows.size(), truth.size());
    int visible = 0, found = 0, tilted = 0;
    double worstFocal = 0.0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const samplescene::FrameTruth& t = truth[i];
        if (!t.visible) {
            continue;
        }
        ++visible;
        found += rows[i][3] == "1";
        EXPECT_EQ(rows[i][3], "1") << "frame " << i;
        // The angle between the board's normal and the camera axis. |r[8]| = 0.9, for example,
        // gives about 25.8 degrees. min guards acos against rounding above 1.
        const double tilt = std::acos(std::min(1.0, std::abs(t.r[8]))) * 180.0 / CV_PI;
        // Rows with a blank focal length have no pose and are left out of the focal comparison.
        if (tilt >= 20.0 && rows[i][4] != "") {
            ++tilted;
            worstFocal = std::max(worstFocal, std::abs(std::stod(rows[i][4]) / t.f - 1.0));
        }
    }
    std::printf(
        "sample-scene-9x6: %d of %d frames showing the whole board found; focal length "
        "at most %.2f %% from the truth over %d frames tilted 20 degrees or more\n",
        found, visible, 100.0 * worstFocal, tilted);
    // More than 100 tilted frames must be compared, so the 1 % bound rests on a real sample.
    EXPECT_GT(tilted, 100);
    EXPECT_LE(worstFocal, 0.01);
}

}  // namespace
