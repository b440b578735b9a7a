// The lens: camera files in the library's own form (read back by cv::FileStorage with the same
// numbers, OpenCV's own calibration file read as it counts rows), the undistorted picture
// (a dot of the picture lands where the ideal camera sees its ray), the lens learnt from the
// sample scene through an action camera's lens (close to the truth the scene was rendered
// with), and the pipeline with it: a given lens places the first frame and puts the board's
// corners where the picture shows them, and with Steady Overlay off a lens changes nothing.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BoardSearch.h"
#include "Clock.h"
#include "LensEstimator.h"
#include "LensModelFile.h"
#include "SampleScene.h"
#include "SimpleFramePipeline.h"
#include "Tracker.h"
#include "Undistortion.h"
#include "gl_context.h"
#include "pipeline_shell_sources.h"
#include "search_support.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

std::string temporaryPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("lens_test_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

// The action camera's lens of the sample scene, as the viewer counts rows (upward).
LensModel sceneLens(const samplescene::Options& scene) {
    LensModel lens;
    lens.fx = lens.fy = samplescene::focalLength(scene.variant, scene.width, scene.height);
    lens.cx = scene.width / 2 + scene.lens.principalDx;
    lens.cy = scene.height / 2 - scene.lens.principalDy;
    lens.k1 = scene.lens.k1;
    lens.k2 = scene.lens.k2;
    return lens;
}

TEST(LensFile, WrittenFilesReadBackInTheLibraryWithTheSameNumbers) {
    LensModel strong;
    strong.fx = strong.fy = 563.25;
    strong.cx = 651.5;
    strong.cy = 500.25;
    strong.k1 = -0.246;
    strong.k2 = 0.0764;
    strong.k3 = -0.012;
    LensModel tangential = strong;
    tangential.p1 = 0.001;
    tangential.p2 = -0.002;
    tangential.fy = 565.0;
    const cv::Size picture(1280, 960);
    for (const LensModel& lens : {strong, tangential}) {
        const std::string path = temporaryPath("written.yml");
        std::string error;
        ASSERT_TRUE(writeLensModel(path, lens, picture, 0.54, 10, &error)) << error;

        cv::FileStorage file(path, cv::FileStorage::READ);
        ASSERT_TRUE(file.isOpened());
        cv::Mat k, d;
        file["camera_matrix"] >> k;
        file["distortion_coefficients"] >> d;
        EXPECT_EQ(static_cast<int>(file["image_width"]), 1280);
        EXPECT_EQ(static_cast<int>(file["image_height"]), 960);
        EXPECT_EQ(static_cast<int>(file["nframes"]), 10);
        EXPECT_EQ(static_cast<double>(file["avg_reprojection_error"]), 0.54);
        ASSERT_EQ(k.size(), cv::Size(3, 3));
        ASSERT_EQ(d.total(), 5u);
        // Files count rows downward: the principal point's row and p1 turn round.
        const cv::Matx33d expected(lens.fx, 0, lens.cx, 0, lens.fy, 959 - lens.cy, 0, 0, 1);
        EXPECT_EQ(cv::norm(cv::Matx33d(k) - expected, cv::NORM_INF), 0.0);
        const double coefficients[5] = {lens.k1, lens.k2, -lens.p1, lens.p2, lens.k3};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(d.at<double>(i), coefficients[i]) << "coefficient " << i;

        LensModel back;
        cv::Size size;
        ASSERT_TRUE(readLensModel(path, &back, &size, &error)) << error;
        EXPECT_EQ(size, picture);
        const double* a = &lens.fx;
        const double* b = &back.fx;
        for (int i = 0; i < 9; ++i)
            EXPECT_DOUBLE_EQ(a[i], b[i]) << "value " << i;
        std::filesystem::remove(path);
    }
}

TEST(LensFile, TheLibrarysOwnCalibrationFileReadsAsItCountsRows) {
    const std::string path = searchtest::testdataDir() + "/board_9x6_opencv/left_intrinsics.yml";
    cv::FileStorage file(path, cv::FileStorage::READ);
    ASSERT_TRUE(file.isOpened()) << path;
    cv::Mat k, d;
    file["camera_matrix"] >> k;
    file["distortion_coefficients"] >> d;
    LensModel lens;
    cv::Size picture;
    std::string error;
    ASSERT_TRUE(readLensModel(path, &lens, &picture, &error)) << error;
    EXPECT_EQ(picture, cv::Size(640, 480));
    EXPECT_DOUBLE_EQ(lens.fx, k.at<double>(0, 0));
    EXPECT_DOUBLE_EQ(lens.cx, k.at<double>(0, 2));
    EXPECT_DOUBLE_EQ(lens.cy, 479 - k.at<double>(1, 2));
    EXPECT_DOUBLE_EQ(lens.k1, d.at<double>(0));
    EXPECT_NEAR(lens.fx, 535.9, 0.1);
}

TEST(LensFile, FilesThatDoNotDescribeALensAreRefused) {
    const struct {
        const char* name;
        const char* text;  // nullptr: no file at all
    } cases[] = {
        {"missing", nullptr},
        {"not yaml", "this is not a camera file\n"},
        {"no size",
         "%YAML:1.0\ncamera_matrix: !!opencv-matrix\n  rows: 3\n  cols: 3\n  dt: d\n  data: [ "
         "500., "
         "0., 320., 0., 500., 240., 0., 0., 1. ]\n"},
        {"no matrix", "%YAML:1.0\nimage_width: 640\nimage_height: 480\n"},
        {"not a camera",
         "%YAML:1.0\nimage_width: 640\nimage_height: 480\ncamera_matrix: !!opencv-matrix\n  rows: "
         "3\n  cols: 3\n  dt: d\n  data: [ -500., 0., 320., 0., 500., 240., 0., 0., 1. ]\n"},
        {"rational terms",
         "%YAML:1.0\nimage_width: 640\nimage_height: 480\ncamera_matrix: !!opencv-matrix\n  rows: "
         "3\n  cols: 3\n  dt: d\n  data: [ 500., 0., 320., 0., 500., 240., 0., 0., 1. "
         "]\ndistortion_coefficients: !!opencv-matrix\n  rows: 8\n  cols: 1\n  dt: d\n  data: [ "
         "0.1, 0., 0., 0., 0., 0.2, 0., 0. ]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = temporaryPath("refused.yml");
        std::filesystem::remove(path);
        if (c.text) {
            FILE* out = std::fopen(path.c_str(), "w");
            ASSERT_NE(out, nullptr);
            std::fputs(c.text, out);
            std::fclose(out);
        }
        LensModel lens;
        cv::Size picture;
        std::string error;
        EXPECT_FALSE(readLensModel(path, &lens, &picture, &error));
        EXPECT_FALSE(error.empty());
        std::filesystem::remove(path);
    }
}

// A dot drawn where the lens puts a ray lands, in the undistorted picture, where the ideal
// camera (its focal length, principal point at the centre) puts the same ray.
TEST(LensUndistortion, APointOfThePictureLandsWhereTheIdealCameraSeesItsRay) {
    samplescene::Options scene;
    scene.lens = samplescene::wideLens();
    const LensModel lens = sceneLens(scene);
    const cv::Size picture(kWidth, kHeight);
    Undistortion undistortion;
    undistortion.prepare(lens, picture);
    const double rays[][2] = {{0.0, 0.0}, {0.2, 0.1}, {-0.35, 0.25}, {0.4, -0.28}, {-0.42, -0.3}};
    for (const auto& ray : rays) {
        SCOPED_TRACE(::testing::Message() << "ray (" << ray[0] << ", " << ray[1] << ")");
        double u, v;
        projectNormalized(lens, ray[0], ray[1], &u, &v);
        cv::Mat frame(picture, CV_8UC3, cv::Scalar::all(0));
        cv::circle(frame, cv::Point(cvRound(u * 16), cvRound(v * 16)), 3 * 16, cv::Scalar::all(255),
                   cv::FILLED, cv::LINE_AA, 4);
        cv::Mat gray;
        cv::cvtColor(undistortion.apply(frame), gray, cv::COLOR_BGR2GRAY);
        const cv::Moments m = cv::moments(gray);
        ASSERT_GT(m.m00, 0.0);
        const double f = idealFocalLength(lens, kWidth, kHeight);
        const double idealU = kWidth / 2 + f * ray[0];
        const double idealV = kHeight / 2 + f * ray[1];
        EXPECT_NEAR(m.m10 / m.m00, idealU, 0.35);
        EXPECT_NEAR(m.m01 / m.m00, idealV, 0.35);
    }
}

// The board's corners (bottom-up pixels) as a camera with the given lens sees it, turned by
// tiltX and tiltY degrees and with its centre at the given pixel offset from the picture's centre,
// at a distance that makes it about width px wide.
std::vector<cv::Point2f> boardView(const LensModel& lens, double tiltX, double tiltY,
                                   cv::Point2d offset, double width) {
    const LensModel topDown = flippedRows(lens, kHeight);
    const cv::Matx33d k(topDown.fx, 0, topDown.cx, 0, topDown.fy, topDown.cy, 0, 0, 1);
    const std::vector<double> d = {topDown.k1, topDown.k2, topDown.p1, topDown.p2, topDown.k3};
    const BoardGeometry& board = kDefaultBoard;
    const double distance = lens.fx * board.square * (board.columns - 1) / width;
    const double a = tiltX * CV_PI / 180, b = tiltY * CV_PI / 180;
    const cv::Matx33d r =
        cv::Matx33d(std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b)) *
        cv::Matx33d(1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a));
    const cv::Vec3d centre(0.5 * board.square * (board.columns - 1),
                           0.5 * board.square * (board.rows - 1), 0.0);
    // The board centre on the ray through the wanted (ideal) pixel, top-down.
    const cv::Vec3d ray(offset.x / lens.fx, -offset.y / lens.fx, 1.0);
    const cv::Vec3d t = distance * ray - r * centre;
    std::vector<cv::Point3f> world;
    for (int c = 0; c < board.corners(); ++c)
        world.emplace_back(static_cast<float>(board.worldX(c)), static_cast<float>(board.worldY(c)),
                           0.0f);
    cv::Vec3d rvec;
    cv::Rodrigues(r, rvec);
    std::vector<cv::Point2f> image;
    cv::projectPoints(world, rvec, t, k, d, image);
    for (cv::Point2f& p : image)
        p.y = static_cast<float>(kHeight - 1) - p.y;
    return image;
}

// A lens seen only in the middle of the picture is not known at its edges, where it bends the
// picture most: views that keep to the middle of the picture (fewer of its 4 x 4 regions than
// minRegions) fit the calibration to a small fraction of a pixel estimate after estimate, and the
// lens still does not settle (the picture would be undistorted with a model that is guesswork at
// its edges). The same views spread over the picture settle it on the truth.
TEST(LensSettling, ALensSeenOnlyInTheMiddleDoesNotSettle) {
    LensModel truth;
    truth.fx = truth.fy = 520.0;
    truth.cx = 323.0;
    truth.cy = 236.0;
    truth.k1 = -0.28;
    truth.k2 = 0.09;
    const double tilts[][2] = {{-30, 0},  {30, 0},   {0, -30}, {0, 30},  {-22, -22}, {22, 22},
                               {-22, 22}, {22, -22}, {-12, 5}, {12, -5}, {0, 0},     {5, 15}};
    const struct {
        const char* name;
        double spread;  // of the views' centres across the picture, as a share of its size
        bool settles;
    } cases[] = {{"middle", 0.0, false}, {"whole picture", 0.6, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LensEstimator estimator;
        CornerResult corners;
        corners.count = kDefaultBoard.corners();
        corners.found = 1;
        for (int i = 0; i < 12; ++i) {
            const double angle = 2.0 * CV_PI * i / 12.0;
            const cv::Point2d offset(0.5 * c.spread * kWidth * std::cos(angle),
                                     0.5 * c.spread * kHeight * std::sin(angle));
            const std::vector<cv::Point2f> view =
                boardView(truth, tilts[i][0], tilts[i][1], offset, c.spread > 0 ? 200.0 : 140.0);
            std::copy(view.begin(), view.end(), corners.points.begin());
            estimator.offer(corners, kDefaultBoard, cv::Size(kWidth, kHeight));
            estimator.finish();
        }
        ASSERT_TRUE(estimator.hasEstimate());
        EXPECT_EQ(estimator.settled(), c.settles)
            << estimator.views() << " views, " << estimator.regionsCovered() << " regions, rms "
            << estimator.latest().rms << ", fx " << estimator.latest().lens.fx;
        if (!c.settles) {
            // Everything but where the views lie would let it settle.
            EXPECT_LT(estimator.regionsCovered(), LensEstimatorOptions().minRegions);
            EXPECT_LT(estimator.latest().rms, 0.1 * LensEstimatorOptions().settledRmsPx);
            EXPECT_NEAR(estimator.latest().lens.fx, truth.fx, 0.002 * truth.fx);
        } else {
            EXPECT_NEAR(estimator.model().fx, truth.fx, 0.002 * truth.fx);
            EXPECT_NEAR(estimator.model().k1, truth.k1, 0.01);
        }
    }
}

// Lenses a viewer meets: the sample scene's action camera and webcam, a phone's (principal point
// 3.5 px right of the centre and 10 px above it, almost no distortion), principal points 12 px
// off the centre, and a pincushion lens.
struct LensVariant {
    const char* name;
    samplescene::Lens lens;
};

std::vector<LensVariant> lensVariants() {
    samplescene::Lens phone, right, low, pincushion;
    phone.k1 = -0.004;
    phone.principalDx = 3.5;
    phone.principalDy = -10.0;
    right.principalDx = 12.0;
    low.principalDx = -12.0;
    low.principalDy = 12.0;
    pincushion.k1 = 0.08;
    pincushion.principalDy = 5.0;
    return {{"action camera", samplescene::wideLens()},
            {"webcam", samplescene::mildLens()},
            {"phone", phone},
            {"principal point 12 px right", right},
            {"principal point 12 px left and down", low},
            {"pincushion", pincushion}};
}

// Every pixel of the undistorted picture sees the picture: a white frame stays white to its
// last row and column. And no more of the picture is cut away than that needs: an ideal camera
// of a focal length a little shorter would leave pixels without the picture.
TEST(LensUndistortion, TheUndistortedPictureFillsTheViewWithNoPixelLeftBlack) {
    const cv::Size picture(kWidth, kHeight);
    const cv::Mat white(picture, CV_8UC3, cv::Scalar::all(255));
    for (const LensVariant& variant : lensVariants()) {
        SCOPED_TRACE(variant.name);
        samplescene::Options scene;
        scene.lens = variant.lens;
        const LensModel lens = sceneLens(scene);
        Undistortion undistortion;
        undistortion.prepare(lens, picture);
        cv::Mat gray;
        cv::cvtColor(undistortion.apply(white), gray, cv::COLOR_BGR2GRAY);
        double least = 0.0;
        cv::minMaxLoc(gray, &least);
        EXPECT_EQ(least, 255.0) << "pixels without the picture: " << cv::countNonZero(gray < 255);

        const double f = idealFocalLength(lens, kWidth, kHeight);
        const double shorter = f * 0.99;
        int outside = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                double u, v;
                projectNormalized(lens, (x - kWidth / 2) / shorter, (y - kHeight / 2) / shorter, &u,
                                  &v);
                outside += u < 0.0 || u > kWidth - 1 || v < 0.0 || v > kHeight - 1;
            }
        }
        EXPECT_GT(outside, 0) << "the ideal camera cuts more of the picture away than it needs";
    }
}

// The sample scene through the action camera's lens, rendered once for the tests below.
class LensScene : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        scene_.lens = samplescene::wideLens();
        scene_.frames = 150;
        scene_.outPath = temporaryPath("wide-lens.avi");
        std::string error;
        ASSERT_TRUE(samplescene::generate(scene_, &error)) << error;
        CapturePtr capture = Capture::fromFile(scene_.outPath);
        ASSERT_TRUE(capture->isOpened());
        capture->play();
        for (const cv::Mat* f = capture->currentFrame(); f;
             capture->advance(), f = capture->currentFrame())
            frames_.push_back(f->clone());
    }
    static void TearDownTestSuite() {
        std::filesystem::remove(scene_.outPath);
        std::filesystem::remove(samplescene::truthPathFor(scene_.outPath));
        frames_.clear();
    }

    static samplescene::Options scene_;
    static std::vector<cv::Mat> frames_;  // bottom-up
};

samplescene::Options LensScene::scene_;
std::vector<cv::Mat> LensScene::frames_;

TEST_F(LensScene, TheLensLearntFromTheVideoIsCloseToTheTruth) {
    const LensModel truth = sceneLens(scene_);
    BoardSearch search;
    LensEstimator estimator;
    ImagePtr gray;
    int settledAt = -1;
    for (std::size_t k = 0; k < frames_.size() && settledAt < 0; ++k) {
        preProcessImage(frames_[k], gray);
        const CornerResult corners = search.find(*gray);
        if (corners.found)
            estimator.offer(corners, kDefaultBoard, frames_[k].size());
        estimator.finish();
        if (estimator.settled())
            settledAt = static_cast<int>(k);
    }
    ASSERT_GE(settledAt, 0) << estimator.views() << " views, " << estimator.regionsCovered()
                            << " regions";
    const LensModel& m = estimator.model();
    EXPECT_NEAR(m.fx, truth.fx, 0.01 * truth.fx);
    EXPECT_NEAR(m.cx, truth.cx, 2.0);
    EXPECT_NEAR(m.cy, truth.cy, 2.0);
    EXPECT_NEAR(m.k1, truth.k1, 0.02);
    // Where it matters, at the picture's corners: the same ray within a pixel.
    for (const cv::Point2d corner : {cv::Point2d(0, 0), cv::Point2d(kWidth - 1, kHeight - 1)}) {
        double x, y, tx, ty;
        ASSERT_TRUE(undistortPixel(m, corner.x, corner.y, &x, &y));
        ASSERT_TRUE(undistortPixel(truth, corner.x, corner.y, &tx, &ty));
        EXPECT_LT(std::hypot(x - tx, y - ty) * truth.fx, 1.5) << corner;
    }
}

class LensPipeline : public LensScene {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl_.ok()) << gl_.error();
        arv::test::initGlutOnce();
        glViewport(0, 0, kWidth, kHeight);
    }

    static CapturePtr source() {
        std::vector<cv::Mat> topDown;
        for (std::size_t k = 0; k < 40 && k < frames_.size(); ++k) {
            cv::Mat f;
            cv::flip(frames_[k], f, 0);
            topDown.push_back(f);
        }
        return Capture::fromHandle(Capture::Handle(
            new shelltest::SyntheticVideo(topDown, 25.0, cv::Size(kWidth, kHeight))));
    }

    // Largest distance of the board's corners through the loaded matrices from the points.
    static double loadedCornerError(const CornerResult& points) {
        double modelView[16], projection[16];
        GLint viewport[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetIntegerv(GL_VIEWPORT, viewport);
        double worst = 0.0;
        for (int k = 0; k < kDefaultBoard.corners(); ++k) {
            double u, v, w;
            gluProject(kDefaultBoard.worldX(k), kDefaultBoard.worldY(k), 0.0, modelView, projection,
                       viewport, &u, &v, &w);
            worst = std::max(worst, std::hypot(u - points.points[k].x, v - points.points[k].y));
        }
        return worst;
    }

    arv::test::OffscreenGl gl_{kWidth, kHeight};
};

// With the lens given, the first frame is placed through it (its focal length in force at
// once) and the board's corners land where the undistorted picture shows them.
TEST_F(LensPipeline, AGivenLensPlacesTheFirstFrameOnThePicturesCorners) {
    const LensModel truth = sceneLens(scene_);
    SimpleFramePipeline pipeline;
    pipeline.initialize();
    pipeline.setSteadyOverlay(true);
    ASSERT_TRUE(pipeline.useLensModel(truth, cv::Size(kWidth, kHeight)));
    CapturePtr capture = source();
    capture->play();
    for (int k = 0; k < 10; ++k, capture->advance()) {
        SCOPED_TRACE(k);
        pipeline.processFrame(capture);
        ASSERT_NE(pipeline.lastCorners().found, 0);
        EXPECT_TRUE(pipeline.lensInUse());
        EXPECT_EQ(pipeline.steadyPose().lastVerdict(), SteadyVerdict::Steady) << "placed";
        EXPECT_DOUBLE_EQ(pipeline.steadyPose().focalInUse(),
                         idealFocalLength(truth, kWidth, kHeight));
        const CornerResult seen =
            idealCorners(truth, cv::Size(kWidth, kHeight), pipeline.lastCorners());
        EXPECT_LT(loadedCornerError(seen), 0.5);
    }
}

// A lens given while another is in use brings its own focal length at the next frame: the
// content is drawn with it (the projection loaded for the picture), not with the old lens's.
TEST_F(LensPipeline, ALensGivenInPlaceOfAnotherBringsItsFocalLength) {
    const LensModel first = sceneLens(scene_);
    LensModel second = first;
    second.fx = second.fy = 1.08 * first.fx;
    SimpleFramePipeline pipeline;
    pipeline.initialize();
    pipeline.setSteadyOverlay(true);
    ASSERT_TRUE(pipeline.useLensModel(first, cv::Size(kWidth, kHeight)));
    CapturePtr capture = source();
    capture->play();
    for (int k = 0; k < 16; ++k, capture->advance()) {
        SCOPED_TRACE(k);
        if (k == 8) {
            ASSERT_TRUE(pipeline.useLensModel(second, cv::Size(kWidth, kHeight)));
        }
        const LensModel& given = k < 8 ? first : second;
        pipeline.processFrame(capture);
        ASSERT_NE(pipeline.lastCorners().found, 0);
        ASSERT_TRUE(pipeline.lensInUse());
        ASSERT_EQ(pipeline.steadyPose().lastVerdict(), SteadyVerdict::Steady) << "placed";
        double projection[16];
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        // GL keeps the matrix in floats.
        const double drawn = idealFocalLength(given, kWidth, kHeight);
        EXPECT_NEAR(projection[0] * kWidth / 2, drawn, 1e-6 * drawn) << "drawn focal length";
    }
}

// For each of the lenses a viewer meets, given: the content the overlay places lands where the
// undistorted picture shows the truth, frame after frame (the board's true corners, through
// the lens into its ideal camera, against the loaded matrices).
TEST_F(LensPipeline, TheOverlayFollowsTheIdealCameraOfEveryLens) {
    for (const LensVariant& variant : lensVariants()) {
        SCOPED_TRACE(variant.name);
        samplescene::Options scene;
        scene.lens = variant.lens;
        const LensModel truth = sceneLens(scene);
        std::vector<cv::Mat> topDown(12);
        for (std::size_t k = 0; k < topDown.size(); ++k)
            samplescene::renderFrame(scene, static_cast<int>(k), &topDown[k]);
        CapturePtr capture = Capture::fromHandle(Capture::Handle(
            new shelltest::SyntheticVideo(topDown, 25.0, cv::Size(kWidth, kHeight))));
        SimpleFramePipeline pipeline;
        pipeline.initialize();
        pipeline.setSteadyOverlay(true);
        ASSERT_TRUE(pipeline.useLensModel(truth, cv::Size(kWidth, kHeight)));
        capture->play();
        int placed = 0;
        for (int k = 0; k < static_cast<int>(topDown.size()); ++k, capture->advance()) {
            SCOPED_TRACE(k);
            pipeline.processFrame(capture);
            const samplescene::FrameTruth row = samplescene::frameTruth(scene, k);
            if (!row.visible || pipeline.steadyPose().lastVerdict() != SteadyVerdict::Steady)
                continue;
            ++placed;
            EXPECT_TRUE(pipeline.lensInUse());
            EXPECT_DOUBLE_EQ(pipeline.steadyPose().focalInUse(),
                             idealFocalLength(truth, kWidth, kHeight));
            CornerResult shownTruth;
            shownTruth.found = 1;
            for (int i = 0; i < kDefaultBoard.corners(); ++i) {
                double u, v;
                ASSERT_TRUE(idealPixel(truth, kWidth, kHeight, row.corners[2 * i],
                                       row.corners[2 * i + 1], &u, &v));
                shownTruth.points[i] = cv::Point2f(static_cast<float>(u), static_cast<float>(v));
            }
            // Either numbering of the half-turn-symmetric board: the best of the two.
            CornerResult turned = shownTruth;
            std::reverse(turned.points.begin(), turned.points.begin() + kDefaultBoard.corners());
            EXPECT_LT(std::min(loadedCornerError(shownTruth), loadedCornerError(turned)), 0.5);
        }
        EXPECT_GE(placed, 8);
    }
}

// With Steady Overlay off a lens, given or learnt, changes nothing: the same matrices and the
// same pixels as a pipeline that never had one.
TEST_F(LensPipeline, SteadyOverlayOffIsThePlacementWithoutALens) {
    // One clock standing still for both: the character's pose and the figures shown agree.
    ManualClock clock;
    SimpleFramePipeline plain(clock), withLens(clock);
    plain.initialize();
    withLens.initialize();
    plain.setSteadyOverlay(false);
    withLens.setSteadyOverlay(false);
    ASSERT_TRUE(withLens.useLensModel(sceneLens(scene_), cv::Size(kWidth, kHeight)));
    CapturePtr a = source(), b = source();
    a->play();
    b->play();
    for (int k = 0; k < 40; ++k, a->advance(), b->advance()) {
        SCOPED_TRACE(k);
        double matrices[2][32];
        cv::Mat pixels[2];
        for (int i = 0; i < 2; ++i) {
            (i == 0 ? plain : withLens).processFrame(i == 0 ? a : b);
            glGetDoublev(GL_MODELVIEW_MATRIX, matrices[i]);
            glGetDoublev(GL_PROJECTION_MATRIX, matrices[i] + 16);
            pixels[i].create(kHeight, kWidth, CV_8UC3);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, kWidth, kHeight, GL_BGR, GL_UNSIGNED_BYTE, pixels[i].data);
        }
        EXPECT_FALSE(withLens.lensInUse());
        for (int j = 0; j < 32; ++j)
            ASSERT_EQ(matrices[0][j], matrices[1][j]) << "entry " << j;
        ASSERT_EQ(cv::norm(pixels[0], pixels[1], cv::NORM_INF), 0.0);
    }
}

}  // namespace
