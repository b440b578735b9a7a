// Camera files (--camera-model, Scene > Camera Lens... > Load) that a general parser crashes on,
// hangs on or believes, and the files that must still be taken. Each hostile file is read in a
// child process under an alarm (a hang or a crash fails its case instead of the whole run) and
// must be refused with its own words, within a small bound of heap: the reader never builds what
// a header announces.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <opencv2/core.hpp>

#include "CameraFileText.h"
#include "LensModelFile.h"
#include "heap_peak.h"

namespace {

namespace fs = std::filesystem;

// Far more than reading a 64 KiB file needs; far less than any matrix a header announces.
constexpr std::size_t kHeapGrowthLimit = std::size_t{1} << 20;
// A hang guard, not a speed goal: the slowest refusal takes milliseconds.
constexpr unsigned kAlarmSeconds = 10;

class CameraFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/camera_files_XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder_ = name;
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string path = folder_ + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::string folder_;
};

// A sound camera file of the library's layout, with the given fields replaced.
std::string cameraFile(const std::string& width = "640", const std::string& height = "480",
                       const std::string& matrix = "500., 0., 320., 0., 500., 240., 0., 0., 1.",
                       const std::string& distortion = "-0.2, 0.05, 0., 0., 0.",
                       const std::string& rows = "3", const std::string& cols = "3") {
    return "%YAML:1.0\n---\nimage_width: " + width + "\nimage_height: " + height +
           "\ncamera_matrix: !!opencv-matrix\n   rows: " + rows + "\n   cols: " + cols +
           "\n   dt: d\n   data: [ " + matrix +
           " ]\ndistortion_coefficients: !!opencv-matrix\n   rows: 5\n   cols: 1\n   dt: d\n"
           "   data: [ " +
           distortion + " ]\n";
}

struct Outcome {
    bool exited = false;
    int status = -1;
    std::string words;  // the refusal, or what killed the reader
    std::size_t heap = 0;
};

// readLensModel in a child under an alarm: exit 0 when refused, 1 when taken.
Outcome readInChild(const std::string& path, const std::string& folder) {
    const std::string report = folder + "/report";
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(kAlarmSeconds);
        LensModel lens;
        cv::Size picture;
        std::string error;
        bool taken = false;
        const std::size_t heap =
            heap_peak::growthDuring([&] { taken = readLensModel(path, &lens, &picture, &error); });
        std::ofstream(report) << heap << "\n" << error;
        _exit(taken ? 1 : 0);
    }
    Outcome outcome;
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return outcome;
    outcome.exited = WIFEXITED(status);
    outcome.status = outcome.exited ? WEXITSTATUS(status) : -1;
    std::ifstream in(report);
    in >> outcome.heap;
    in.ignore(1);
    outcome.words.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (WIFSIGNALED(status))
        outcome.words = "killed by signal " + std::to_string(WTERMSIG(status));
    return outcome;
}

TEST_F(CameraFiles, HostileFilesAreRefusedWithTheirOwnWords) {
    const std::string deep(35000, '[');
    std::string tooLarge = cameraFile();
    while (tooLarge.size() <= kMaxCameraFileBytes)
        tooLarge += "# " + std::string(78, '-') + "\n";
    const struct {
        const char* name;
        std::string bytes;
        const char* words;
    } cases[] = {
        // The general parser throws std::length_error out of its reader on these 16 bytes.
        {"crash", "%YAML:1.\n-t:d\n :", "it is not a camera file"},
        // ... and loops for ever on these 55.
        {"hang", "%YAML:1.0\n---%YAML:1.0\n--- %YAcols.0\n\n-- %YAcols.0\n\n--i",
         "line 2 is unreadable"},
        {"deep yaml", "%YAML:1.0\nx: " + deep + "\n", "line 2 is unreadable: its brackets nest"},
        {"deep json", "{\"a\": " + deep + "\n", "it is not a camera file"},
        {"deep xml", "<?xml version=\"1.0\"?>\n<opencv_storage>\n" + std::string(20000, '<'),
         "it is not a camera file"},
        {"over the cap", tooLarge, "larger than the 64 KiB a camera file may have"},
        {"empty", "", "the file is empty"},
        {"blank", "\n  \n# nothing\n", "the file is empty"},
        {"binary", std::string("%YAML:1.0\nimage_width: 6\0\x01", 26), "line 2 is unreadable"},
        {"tab indent", "%YAML:1.0\n\timage_width: 640\n", "line 2 is unreadable"},
        {"two billion rows", cameraFile("640", "480", "1.", "0.", "2000000000"),
         "line 6: camera_matrix has \"2000000000\" rows"},
        {"rows x cols overflow", cameraFile("640", "480", "1.", "0.", "65536", "65536"),
         "line 6: camera_matrix has \"65536\" rows"},
        {"more numbers than rows x cols",
         cameraFile("640", "480", "1., 2., 3., 4., 5., 6., 7., 8., 9., 10."),
         "camera_matrix holds more numbers than its 3 x 3"},
        {"fewer numbers", cameraFile("640", "480", "500., 0., 320."),
         "camera_matrix holds 3 numbers where its 3 x 3 need 9"},
        {"width abc", cameraFile("\"abc\""), "line 3: image_width \"abc\" is not a picture size"},
        {"width wraps", cameraFile("4294967936"),
         "image_width \"4294967936\" is not a picture size"},
        {"height 0", cameraFile("640", "0"), "image_height \"0\" is not a picture size"},
        {"no camera matrix", "%YAML:1.0\nimage_width: 640\nimage_height: 480\n",
         "it has no camera_matrix"},
        {"no size", cameraFile().substr(0, 14) + cameraFile().substr(cameraFile().find("camera_")),
         "it gives no image_width and image_height"},
        {"negative focal length",
         cameraFile("640", "480", "-500., 0., 320., 0., 500., 240., 0., 0., 1."),
         "the focal length -500 is not a positive number"},
        {"focal length 1e300",
         cameraFile("640", "480", "1e300, 0., 320., 0., 1e300, 240., 0., 0., 1."),
         "the focal length 1e+300 is no camera's for a 640x480 picture"},
        {"not a number", cameraFile("640", "480", ".nan, 0., 320., 0., 500., 240., 0., 0., 1."),
         "line 9: camera_matrix holds \".nan\", which is not a number"},
        {"folding lens",
         cameraFile("640", "480", "500., 0., 320., 0., 500., 240., 0., 0., 1.",
                    "-50., 0., 0., 0., 0."),
         "the lens folds the picture"},
        {"principal point outside",
         cameraFile("640", "480", "500., 0., 3200., 0., 500., 240., 0., 0., 1."),
         "the principal point (3200, 239) lies outside the 640x480 picture"},
        {"skewed matrix", cameraFile("640", "480", "500., 3., 320., 0., 500., 240., 0., 0., 1."),
         "camera_matrix is not a camera's"},
        {"rational terms",
         cameraFile("640", "480", "500., 0., 320., 0., 500., 240., 0., 0., 1.",
                    "0.1, 0., 0., 0., 0., 0.2, 0., 0.")
             .replace(cameraFile().find("rows: 5"), 7, "rows: 8"),
         "distortion_coefficients are not the 4 or 5 the viewer models"},
        {"unclosed data",
         "%YAML:1.0\nimage_width: 640\nimage_height: 480\n"
         "camera_matrix: !!opencv-matrix\n   rows: 3\n   cols: 3\n   dt: d\n"
         "   data: [ 500., 0., 320.,\nnext: 1\n",
         "camera_matrix's [ is never closed"},
        {"given twice", cameraFile() + "image_width: 640\n", "image_width is given twice"},
        {"second document", cameraFile() + "---\n", "a camera file holds one document"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = readInChild(write("hostile.yml", c.bytes), folder_);
        ASSERT_TRUE(outcome.exited) << outcome.words;
        EXPECT_EQ(outcome.status, 0) << "taken";
        EXPECT_NE(outcome.words.find(c.words), std::string::npos) << outcome.words;
        EXPECT_LT(outcome.heap, kHeapGrowthLimit);
    }
}

// What is no regular file is refused from the open descriptor, before a byte is read: a FIFO
// without a writer would otherwise hold the reader (and the viewer's start) for good.
TEST_F(CameraFiles, AFifoAFolderAndAMissingFileAreRefusedUnread) {
    const std::string fifo = folder_ + "/fifo.yml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = folder_ + "/folder.yml";
    fs::create_directory(folder);
    const struct {
        std::string path;
        const char* words;
    } cases[] = {
        {fifo, "it is not a regular file"},
        {folder, "it is not a regular file"},
        {"/dev/zero", "it is not a regular file"},
        {folder_ + "/missing.yml", "it cannot be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Outcome outcome = readInChild(c.path, folder_);
        ASSERT_TRUE(outcome.exited) << outcome.words;
        EXPECT_EQ(outcome.status, 0) << "taken";
        EXPECT_NE(outcome.words.find(c.words), std::string::npos) << outcome.words;
    }
}

// The files that hold a lens are taken: the library's own layout (comments, blank lines, data
// over several lines, 4 coefficients, other keys and matrices passed over; the same with CR LF
// line ends and a byte-order mark), what the viewer writes, and what the library's FileStorage
// writes for the same lens.
TEST_F(CameraFiles, CameraFilesOfEveryWriterAreTaken) {
    LensModel lens;
    lens.fx = 612.5;
    lens.fy = 611.75;
    lens.cx = 321.25;
    lens.cy = 236.5;
    lens.k1 = -0.21;
    lens.k2 = 0.043;
    lens.p1 = 0.0012;
    lens.p2 = -0.0007;
    lens.k3 = 0.011;
    const LensModel topDown = flippedRows(lens, 480);
    const std::string library = write("library.yml", [&] {
        cv::FileStorage file(folder_ + "/library.yml",
                             cv::FileStorage::WRITE | cv::FileStorage::FORMAT_YAML);
        file << "calibration_time"
             << "Thu 17 Dec";
        file << "image_width" << 640 << "image_height" << 480;
        file << "flags" << 0;
        file << "camera_matrix"
             << cv::Mat(cv::Matx33d(topDown.fx, 0, topDown.cx, 0, topDown.fy, topDown.cy, 0, 0, 1));
        file << "distortion_coefficients"
             << cv::Mat(cv::Matx<double, 1, 5>(topDown.k1, topDown.k2, topDown.p1, topDown.p2,
                                               topDown.k3));
        file << "per_view_errors" << cv::Mat(cv::Mat::ones(13, 6, CV_32F));
        file << "board"
             << "{"
             << "cols" << 9 << "rows" << 6 << "}";
        file << "list"
             << "[" << 1 << 2.5 << "three"
             << "]";
        file.release();
        std::ifstream in(folder_ + "/library.yml");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }());
    const std::string viewer = folder_ + "/viewer.yml";
    std::string error;
    ASSERT_TRUE(writeLensModel(viewer, lens, cv::Size(640, 480), 0.3, 12, &error)) << error;
    const std::string fourTerms =
        write("four.yml",
              "%YAML:1.0\n# comment\n\nimage_width: 640   # the width\nimage_height: 480\n"
              "camera_matrix: !!opencv-matrix\n   rows: 3\n   cols: 3\n   dt: f\n"
              "   data: [ 612.5, 0., 321.25,\n       0., 611.75, 242.5,\n       0., 0., 1. ]\n"
              "distortion_coefficients: !!opencv-matrix\n   rows: 1\n   cols: 4\n   dt: d\n"
              "   data: [ -0.21, 0.043, -0.0012, -0.0007 ]\n");
    std::string crlf = "\xef\xbb\xbf";
    {
        std::ifstream in(fourTerms);
        for (std::string line; std::getline(in, line);)
            crlf += line + "\r\n";
    }
    const std::string windows = write("windows.yml", crlf);
    for (const std::string& path : {library, viewer, fourTerms, windows}) {
        SCOPED_TRACE(path);
        LensModel back;
        cv::Size picture;
        ASSERT_TRUE(readLensModel(path, &back, &picture, &error)) << error;
        EXPECT_EQ(picture, cv::Size(640, 480));
        EXPECT_DOUBLE_EQ(back.fx, lens.fx);
        EXPECT_DOUBLE_EQ(back.fy, lens.fy);
        EXPECT_DOUBLE_EQ(back.cx, lens.cx);
        EXPECT_DOUBLE_EQ(back.cy, lens.cy);
        EXPECT_DOUBLE_EQ(back.k1, lens.k1);
        EXPECT_DOUBLE_EQ(back.p1, lens.p1);
        EXPECT_DOUBLE_EQ(back.p2, lens.p2);
        EXPECT_DOUBLE_EQ(back.k3, path == fourTerms || path == windows ? 0.0 : lens.k3);
    }
    // OpenCV's own calibration sample, where the shared test data is.
    const char* testdata = std::getenv("ARV_TESTDATA");
    const std::string sample = std::string(testdata ? testdata : "../../shared/testdata") +
                               "/board_9x6_opencv/left_intrinsics.yml";
    if (fs::exists(sample)) {
        LensModel back;
        cv::Size picture;
        ASSERT_TRUE(readLensModel(sample, &back, &picture, &error)) << error;
        EXPECT_EQ(picture, cv::Size(640, 480));
        EXPECT_NEAR(back.fx, 535.9, 0.1);
    }
}

// A written camera file replaces the one before only complete: a write that cannot be made
// leaves it as it was, and says why.
TEST_F(CameraFiles, AFailedWriteLeavesTheFileBeforeAndSaysWhy) {
    LensModel lens;
    lens.fx = lens.fy = 500.0;
    lens.cx = 320.0;
    lens.cy = 240.0;
    const std::string before = "%YAML:1.0\n# the user's file\n";
    const std::string kept = write("kept.yml", before);
    const std::string gone = folder_ + "/gone";
    fs::create_directory(gone);
    fs::remove(gone);
    const struct {
        std::string path;
        const char* words;
    } cases[] = {
        {gone + "/lens.yml", "No such file or directory"},
        {"/dev/full", "it is not a regular file"},
        {folder_, "it is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(writeLensModel(c.path, lens, cv::Size(640, 480), 0.0, 0, &error));
        EXPECT_NE(error.find(c.words), std::string::npos) << error;
    }
    std::string error;
    LensModel folding = lens;
    folding.k1 = -50.0;
    EXPECT_FALSE(writeLensModel(kept, folding, cv::Size(640, 480), 0.0, 0, &error));
    EXPECT_NE(error.find("folds"), std::string::npos) << error;
    std::ifstream in(kept);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              before);
    for (const auto& entry : fs::directory_iterator(folder_))
        EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos);
}

}  // namespace
