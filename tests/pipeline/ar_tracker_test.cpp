// The gray image and the chessboard tracker on synthetic frames with known corners; the gray
// image against the library's two-step weighted sum on every 8-bit colour, and its buffer kept
// from frame to frame by the pipeline.
#include <cmath>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "Capture.h"
#include "Image.h"
#include "SimpleFramePipeline.h"
#include "Tracker.h"
#include "ar_board.h"
#include "gl_context.h"
#include "pipeline_shell_sources.h"

namespace {

// Largest corner error accepted against the rendered truth, in pixels.
const double kCornerTolerance = 0.15;

cv::Mat uniformFrame(std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    return cv::Mat(48, 64, CV_8UC3, cv::Scalar(b, g, r));
}

struct GrayCase {
    std::uint8_t b, g, r;
    int expected;
};

TEST(ArGrayImage, MeanOfTheThreeChannels) {
    const GrayCase cases[] = {
        {255, 255, 255, 255}, {30, 60, 90, 60}, {90, 60, 30, 60}, {0, 0, 0, 0},
        {255, 0, 0, 85},      {0, 0, 255, 85},  {10, 20, 33, 21}, {200, 100, 0, 100},
    };
    for (const GrayCase& c : cases) {
        ImagePtr gray = preProcessImage(uniformFrame(c.b, c.g, c.r));
        ASSERT_TRUE(gray);
        EXPECT_EQ(gray->type(), CV_8UC1);
        EXPECT_EQ(gray->size(), cv::Size(64, 48));
        double lo = 0, hi = 0;
        cv::minMaxLoc(*gray, &lo, &hi);
        EXPECT_EQ(lo, c.expected) << int(c.b) << "," << int(c.g) << "," << int(c.r);
        EXPECT_EQ(hi, c.expected) << int(c.b) << "," << int(c.g) << "," << int(c.r);
    }
}

TEST(ArGrayImage, WithinOneLevelOfTheExactMeanOnRandomPixels) {
    cv::Mat frame(97, 131, CV_8UC3);  // odd sizes: no row padding assumed
    cv::RNG rng(7);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    ImagePtr gray = preProcessImage(frame);
    int exact = 0;
    for (int y = 0; y < frame.rows; ++y) {
        for (int x = 0; x < frame.cols; ++x) {
            const cv::Vec3b p = frame.at<cv::Vec3b>(y, x);
            const double mean = (p[0] + p[1] + p[2]) / 3.0;
            const int value = gray->at<std::uint8_t>(y, x);
            ASSERT_LE(std::abs(value - mean), 1.0) << "pixel " << x << "," << y;
            exact += value == static_cast<int>(std::lround(mean));
        }
    }
    // The rounded partial sum costs a level only in a minority of pixels.
    EXPECT_GT(exact, frame.rows * frame.cols * 3 / 4);
}

TEST(ArGrayImage, ThePlainCallMakesOneImageThatGoesWithItsLastHandle) {
    const cv::Mat frame = uniformFrame(1, 2, 3);
    const int before = liveImageCount();
    {
        ImagePtr gray = preProcessImage(frame);
        EXPECT_EQ(liveImageCount(), before + 1);
        ImagePtr copy = gray;
        gray.reset();
        EXPECT_EQ(liveImageCount(), before + 1);
    }
    EXPECT_EQ(liveImageCount(), before);
}

// The gray level as it was first computed here, kept as the oracle: the frame split into
// planes, then the library's weighted sum in two rounded, saturating steps.
cv::Mat grayBySplitAndWeightedSums(const cv::Mat& frame) {
    cv::Mat planes[3];
    cv::split(frame, planes);
    const double third = 1.0 / 3.0;
    cv::Mat gray;
    cv::addWeighted(planes[0], third, planes[1], third, 0.0, gray);
    cv::addWeighted(gray, 1.0, planes[2], third, 0.0, gray);
    return gray;
}

// Pixels where two gray images of one size differ.
int differingPixels(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat differs;
    cv::compare(a, b, differs, cv::CMP_NE);
    return cv::countNonZero(differs);
}

constexpr int kAllColours = 1 << 24;

// Every 8-bit (b, g, r) triple once (pixel i has b = i & 255, g = (i >> 8) & 255, r = i >> 16),
// in rows of `width` pixels, the last row completed from the start again. With padColumns > 0
// the frame is a window of a wider picture, so its rows are not contiguous.
cv::Mat everyColourFrame(int width, int padColumns) {
    const int rows = (kAllColours + width - 1) / width;
    cv::Mat picture(rows, width + padColumns, CV_8UC3, cv::Scalar(7, 7, 7));
    cv::Mat frame = picture(cv::Rect(padColumns, 0, width, rows));
    for (int y = 0; y < rows; ++y) {
        cv::Vec3b* row = frame.ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x) {
            const int i = (y * width + x) % kAllColours;
            row[x] = cv::Vec3b(static_cast<uchar>(i & 255), static_cast<uchar>((i >> 8) & 255),
                               static_cast<uchar>(i >> 16));
        }
    }
    return frame;
}

struct LayoutCase {
    int width;
    int padColumns;
    const char* path;  // which part of the computation the layout drives
};

TEST(ArGrayImage, BitIdenticalToSplitAndWeightedSumsForEveryColour) {
    const LayoutCase cases[] = {
        {4096, 0, "contiguous frame: one long run through the vector loop"},
        {8, 1, "rows narrower than a vector: every pixel through the scalar tail"},
        {21, 3, "rows of a vector and a tail, in a window of a wider picture"},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.path);
        const cv::Mat frame = everyColourFrame(c.width, c.padColumns);
        ASSERT_EQ(frame.isContinuous(), c.padColumns == 0);
        const ImagePtr gray = preProcessImage(frame);
        ASSERT_EQ(gray->size(), frame.size());
        ASSERT_EQ(gray->type(), CV_8UC1);
        EXPECT_EQ(differingPixels(*gray, grayBySplitAndWeightedSums(frame)), 0);
    }
}

TEST(ArGrayImage, OddWidthsAndWindowsMatchTheOracle) {
    cv::RNG rng(2024);
    cv::Mat picture(61, 173, CV_8UC3);
    rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
    // Every width from 1 to 70 (tails of every length), and windows starting at odd columns
    // and rows, so that neither the frame's rows nor its first pixel are aligned.
    for (int width = 1; width <= 70; ++width) {
        for (const cv::Point origin : {cv::Point(0, 0), cv::Point(3, 1), cv::Point(101, 7)}) {
            const cv::Mat frame = picture(cv::Rect(origin, cv::Size(width, 53)));
            SCOPED_TRACE(testing::Message() << "width " << width << " at " << origin);
            EXPECT_EQ(differingPixels(*preProcessImage(frame), grayBySplitAndWeightedSums(frame)),
                      0);
        }
    }
    // A frame of one column and one row, and an empty frame.
    const cv::Mat pixel = picture(cv::Rect(5, 5, 1, 1));
    EXPECT_EQ(differingPixels(*preProcessImage(pixel), grayBySplitAndWeightedSums(pixel)), 0);
    const ImagePtr empty = preProcessImage(cv::Mat(0, 0, CV_8UC3));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

// How the caller's buffer stands when the next frame comes, and whether it may be written.
enum class BufferState {
    Empty,          // no image yet
    SoleOwner,      // the caller's handle is the only one: reused
    OtherSize,      // an image of another size: replaced
    OtherType,      // an 8-bit, 3-channel image of the frame's size: replaced
    HeldElsewhere,  // a second ImagePtr holds it: replaced, the held image untouched
    SharedPixels,   // a cv::Mat header shares its pixels: replaced, the pixels untouched
};

struct BufferCase {
    BufferState state;
    bool reused;
    const char* name;
};

TEST(ArGrayImage, TheBufferIsWrittenOnlyWhenNobodyElseCanSeeIt) {
    const cv::Size size(37, 29);
    cv::Mat frame(size, CV_8UC3);
    cv::RNG(5).fill(frame, cv::RNG::UNIFORM, 0, 256);
    const cv::Mat expected = grayBySplitAndWeightedSums(frame);
    const uchar kOldLevel = 201;  // what the buffer holds before the call

    const BufferCase cases[] = {
        {BufferState::Empty, false, "empty"},
        {BufferState::SoleOwner, true, "sole owner"},
        {BufferState::OtherSize, false, "other size"},
        {BufferState::OtherType, false, "other type"},
        {BufferState::HeldElsewhere, false, "held elsewhere"},
        {BufferState::SharedPixels, false, "pixels shared"},
    };
    for (const BufferCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = liveImageCount();
        ImagePtr buffer;
        ImagePtr holder;
        cv::Mat header;
        switch (c.state) {
            case BufferState::Empty:
                break;
            case BufferState::SoleOwner:
                buffer = createImage(size, CV_8UC1);
                break;
            case BufferState::OtherSize:
                buffer = createImage(cv::Size(size.width + 1, size.height), CV_8UC1);
                break;
            case BufferState::OtherType:
                buffer = createImage(size, CV_8UC3);
                break;
            case BufferState::HeldElsewhere:
                buffer = createImage(size, CV_8UC1);
                holder = buffer;
                break;
            case BufferState::SharedPixels:
                buffer = createImage(size, CV_8UC1);
                header = *buffer;
                break;
        }
        if (buffer) {
            buffer->setTo(kOldLevel);
        }
        const cv::Mat* oldImage = buffer.get();
        const uchar* oldPixels = buffer ? buffer->data : nullptr;

        const ImagePtr gray = preProcessImage(frame, buffer);
        ASSERT_TRUE(gray);
        EXPECT_EQ(gray, buffer) << "the result is the buffer";
        EXPECT_EQ(differingPixels(*gray, expected), 0);
        EXPECT_EQ(gray.get() == oldImage && gray->data == oldPixels, c.reused);
        // Afterwards the buffer holds one image, and a second handle still holds the old one;
        // an old image nobody else holds has gone (a header keeps its pixels, not the image).
        EXPECT_EQ(liveImageCount() - before, holder ? 2 : 1);
        if (holder) {
            EXPECT_EQ(cv::countNonZero(*holder != kOldLevel), 0) << "a held image was written";
        }
        if (!header.empty()) {
            EXPECT_EQ(cv::countNonZero(header != kOldLevel), 0) << "shared pixels were written";
        }
    }
}

// The pipeline run as the canvas runs it, on in-memory video of chosen sizes.
class ArGrayBuffer : public testing::Test {
  protected:
    void SetUp() override {
        gl_ = std::make_unique<arv::test::OffscreenGl>(96, 64);
        ASSERT_TRUE(gl_->ok()) << gl_->error();
        arv::test::initGlutOnce();
    }

    std::unique_ptr<arv::test::OffscreenGl> gl_;
};

// Gives a test the pipeline's own step 3, as a caller that keeps the gray image.
class HoldingPipeline : public SimpleFramePipeline {
  public:
    ImagePtr grayOf(CapturePtr capture) { return preProcessImage(capture); }
};

TEST_F(ArGrayBuffer, OneGrayImagePerVideoSizeWrittenInPlaceFrameAfterFrame) {
    const int before = liveImageCount();
    {
        HoldingPipeline pipeline;
        pipeline.initialize();
        EXPECT_EQ(pipeline.grayImage(), nullptr);
        EXPECT_EQ(liveImageCount(), before);

        const cv::Size sizes[] = {cv::Size(64, 48), cv::Size(96, 64)};
        for (const cv::Size size : sizes) {
            SCOPED_TRACE(testing::Message() << "video of " << size);
            CapturePtr capture = shelltest::syntheticCapture(12, size);
            capture->play();
            const uchar* pixels = nullptr;
            for (int frame = 0; capture->currentFrame(); capture->advance(), ++frame) {
                pipeline.processFrame(capture);
                ASSERT_NE(pipeline.grayImage(), nullptr);
                const cv::Mat& gray = *pipeline.grayImage();
                EXPECT_EQ(gray.size(), size);
                EXPECT_EQ(
                    differingPixels(gray, grayBySplitAndWeightedSums(*capture->currentFrame())), 0)
                    << "frame " << frame;
                // The first frame of a size makes the image (and lets the other size's go);
                // every further frame writes into it.
                EXPECT_EQ(liveImageCount(), before + 1) << "frame " << frame;
                if (frame == 0) {
                    pixels = gray.data;
                } else {
                    EXPECT_EQ(gray.data, pixels) << "frame " << frame;
                }
            }
        }
    }
    EXPECT_EQ(liveImageCount(), before) << "the pipeline keeps its gray image, and no more";
}

TEST_F(ArGrayBuffer, AGrayImageACallerStillHoldsIsNeverOverwritten) {
    const int before = liveImageCount();
    HoldingPipeline pipeline;
    pipeline.initialize();
    CapturePtr capture = shelltest::syntheticCapture(3, cv::Size(64, 48));
    capture->play();
    pipeline.processFrame(capture);
    ASSERT_NE(pipeline.grayImage(), nullptr);

    // A caller keeps the first frame's gray image, then the video moves on.
    const ImagePtr held = pipeline.grayOf(capture);
    const cv::Mat firstGray = held->clone();
    capture->advance();
    pipeline.processFrame(capture);
    EXPECT_NE(pipeline.grayImage(), held.get());
    EXPECT_EQ(differingPixels(*held, firstGray), 0) << "the held image was written";
    EXPECT_EQ(differingPixels(*pipeline.grayImage(),
                              grayBySplitAndWeightedSums(*capture->currentFrame())),
              0);
    EXPECT_GT(differingPixels(*pipeline.grayImage(), firstGray), 0)
        << "the frames differ, so must their gray images";
    EXPECT_EQ(liveImageCount(), before + 2);

    // Once the pipeline is the sole owner again, it writes in place.
    const uchar* pixels = pipeline.grayImage()->data;
    capture->advance();
    pipeline.processFrame(capture);
    EXPECT_EQ(pipeline.grayImage()->data, pixels);
    EXPECT_EQ(liveImageCount(), before + 2);
}

struct View {
    double azimuth, elevation, distance, f;
};

// Seeded views around the board, near-frontal to steep, from every side.
const View kViews[] = {
    {-75, 40, 60, 700}, {-20, 55, 55, 650}, {15, 35, 65, 750},  {50, 70, 50, 600},
    {100, 45, 60, 720}, {160, 60, 70, 800}, {205, 38, 58, 680}, {290, 80, 45, 560},
};

TEST(ArTracker, FindsTheWholeBoardWithSubPixelCornersInRowOrder) {
    unsigned seed = 11;
    for (const View& v : kViews) {
        const artest::Camera camera = artest::orbit(v.azimuth, v.elevation, v.distance, v.f);
        artest::FrameStyle style;
        style.seed = seed++;
        const cv::Mat frame = artest::renderBoardFrame(camera, style);
        ImagePtr gray = preProcessImage(frame);
        const CornerResult result = trackChessboard(*gray);
        SCOPED_TRACE(testing::Message() << "azimuth " << v.azimuth << " elevation " << v.elevation);
        ASSERT_NE(result.found, 0);
        ASSERT_EQ(result.count, kDefaultBoard.corners());
        EXPECT_LT(artest::cornerError(result.points, artest::truthCorners(camera)),
                  kCornerTolerance);
    }
}

TEST(ArTracker, ReportsNothingWithoutTheBoard) {
    artest::FrameStyle style;
    style.drawBoard = false;
    style.noiseSigma = 6.0;
    // Small: the search is slow on flat noise.
    const cv::Mat frame = artest::renderBoardFrame(artest::orbit(0, 50, 60, 350, 320, 240), style);
    ImagePtr gray = preProcessImage(frame);
    const CornerResult result = trackChessboard(*gray);
    EXPECT_EQ(result.found, 0);
    EXPECT_EQ(result.count, 0);
    for (const cv::Point2f& p : result.points) {
        EXPECT_EQ(p, cv::Point2f(0.0f, 0.0f));
    }
}

TEST(ArTracker, BoardPartlyOutOfViewIsNotFound) {
    artest::Camera camera = artest::orbit(20, 50, 55, 350, 320, 240);
    camera.translation[0] += 20.0;  // pushes the board past the right edge
    const cv::Mat frame = artest::renderBoardFrame(camera);
    ImagePtr gray = preProcessImage(frame);
    const CornerResult result = trackChessboard(*gray);
    EXPECT_EQ(result.found, 0);
    EXPECT_GE(result.count, 0);
    EXPECT_LT(result.count, kDefaultBoard.corners());
}

TEST(ArTracker, RefinementMovesOnlyTheReportedCornersOntoTheSaddlePoints) {
    const artest::Camera camera = artest::orbit(30, 50, 55, 700);
    const cv::Mat frame = artest::renderBoardFrame(camera);
    ImagePtr gray = preProcessImage(frame);
    const auto truth = artest::truthCorners(camera);
    // Coarse corners as a failed search could leave them: off by up to 1.5 px.
    cv::RNG rng(3);
    CornerList corners{};
    for (int k = 0; k < kDefaultBoard.corners(); ++k) {
        corners[k] = cv::Point2f(static_cast<float>(truth[k].x + rng.uniform(-1.5, 1.5)),
                                 static_cast<float>(truth[k].y + rng.uniform(-1.5, 1.5)));
    }
    const CornerList coarse = corners;
    const int count = 20;
    refineCorners(*gray, corners, count);
    for (int k = 0; k < count; ++k) {
        EXPECT_LT(cv::norm(cv::Point2d(corners[k].x, corners[k].y) - truth[k]), 0.2) << k;
    }
    for (int k = count; k < kDefaultBoard.corners(); ++k) {
        EXPECT_EQ(corners[k], coarse[k]) << k;
    }

    CornerList untouched = coarse;
    refineCorners(*gray, untouched, 0);
    EXPECT_EQ(untouched, coarse);
}

}  // namespace
