// Frames without the board: real road photographs, flat noisy frames and seeded cluttered
// tabletops full of other patterns (checkers of other sizes among them). The search finds no
// board in any of them, and on frames with nothing board-like the scan settles it without
// calling the library at all, which is what keeps such frames cheap.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "search_support.h"

namespace {

using namespace searchtest;

const char* const kRoadPhotos[] = {
    "straight_lines1.jpg", "straight_lines2.jpg", "test1.jpg", "test2.jpg",
    "test3.jpg",           "test4.jpg",           "test5.jpg", "test6.jpg",
};

class SearchRoadPhoto : public ::testing::TestWithParam<const char*> {};

TEST_P(SearchRoadPhoto, RejectedByTheScanAndNotFoundByThePlainSearch) {
    const cv::Mat bgr = cv::imread(testdataDir() + "/no_board/" + GetParam());
    ASSERT_FALSE(bgr.empty()) << "cannot read " << GetParam() << " in " << testdataDir();
    const cv::Mat gray = viewerGray(bgr);
    BoardSearch search;
    const SearchResult ours = boardSearch(search, gray);
    EXPECT_FALSE(ours.found);
    EXPECT_EQ(ours.count, 0);
    EXPECT_EQ(search.lastOutcome(), BoardSearch::Outcome::Rejected);
    EXPECT_EQ(search.lastLibraryCalls(), 0);
    EXPECT_FALSE(plainSearch(gray).found);
}

INSTANTIATE_TEST_SUITE_P(RoadPhotos, SearchRoadPhoto, ::testing::ValuesIn(kRoadPhotos),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

// Flat gray with Gaussian sensor noise, 640 x 480: the frame on which the plain search spends
// seconds.
cv::Mat flatNoise(double level, double sigma, unsigned seed) {
    cv::Mat noise(480, 640, CV_32F);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::NORMAL, level, sigma);
    cv::Mat gray;
    noise.convertTo(gray, CV_8U);
    return gray;
}

struct NoiseCase {
    double level, sigma;
    unsigned seed;
};

TEST(SearchFlatNoise, RejectedWithoutALibrarySearch) {
    const NoiseCase cases[] = {{128, 4, 1}, {128, 12, 2}, {60, 8, 3}, {200, 20, 4}, {128, 30, 5}};
    BoardSearch search;
    for (const NoiseCase& c : cases) {
        const cv::Mat gray = flatNoise(c.level, c.sigma, c.seed);
        const SearchResult ours = boardSearch(search, gray);
        EXPECT_FALSE(ours.found) << "level " << c.level << " sigma " << c.sigma;
        EXPECT_EQ(search.lastOutcome(), BoardSearch::Outcome::Rejected)
            << "level " << c.level << " sigma " << c.sigma;
    }
}

// A seeded tabletop: wood-like grain with noise under prints and boxes showing stripes, dots,
// bars and checkers of other sizes than the board's 9 x 7 squares, each turned and seen in
// perspective. Some prints have a paper margin like the board.
cv::Mat clutteredFrame(unsigned seed) {
    cv::RNG rng(seed);
    cv::Mat frame(480, 640, CV_8UC1);
    for (int y = 0; y < frame.rows; ++y) {
        for (int x = 0; x < frame.cols; ++x) {
            const double grain = std::sin(0.11 * y + 0.9 * std::sin(0.013 * x + 0.002 * y * y));
            frame.at<uchar>(y, x) = cv::saturate_cast<uchar>(120 + 35 * grain);
        }
    }
    const int checkers[][2] = {{4, 3}, {5, 5}, {7, 5}, {8, 6}, {10, 7}, {10, 8}, {12, 9}, {6, 9}};
    for (int p = 0; p < 10; ++p) {
        const int kind = rng.uniform(0, 4);
        const int cells = 24;
        int cols = 6, rows = 4;
        if (kind == 0) {
            const int* size = checkers[rng.uniform(0, 8)];
            cols = size[0];
            rows = size[1];
        }
        const int margin = rng.uniform(0, 2) * cells;
        cv::Mat tex(rows * cells + 2 * margin, cols * cells + 2 * margin, CV_8UC1,
                    cv::Scalar(rng.uniform(170, 240)));
        const uchar ink = static_cast<uchar>(rng.uniform(10, 80));
        for (int j = 0; j < rows; ++j) {
            for (int i = 0; i < cols; ++i) {
                const cv::Rect cell(margin + i * cells, margin + j * cells, cells, cells);
                if (kind == 0 && (i + j) % 2 == 0) {
                    tex(cell).setTo(ink);
                } else if (kind == 1 && i % 2 == 0) {
                    tex(cell).setTo(ink);
                } else if (kind == 2) {
                    cv::circle(tex, cell.tl() + cv::Point(cells / 2, cells / 2), cells / 3,
                               cv::Scalar(ink), cv::FILLED, cv::LINE_AA);
                } else if (kind == 3 && rng.uniform(0, 3) > 0) {
                    tex(cv::Rect(cell.x + 2, cell.y + 8, cells - 4, cells / 3)).setTo(ink);
                }
            }
        }
        // Where the print lands: a turned, foreshortened quadrilateral.
        const double scale = rng.uniform(0.4, 1.0);
        const double angle = rng.uniform(0.0, CV_PI);
        const cv::Point2f centre(rng.uniform(60.f, 580.f), rng.uniform(60.f, 420.f));
        const float w = tex.cols * scale / 2, h = tex.rows * scale / 2;
        const float squash = rng.uniform(0.6f, 1.0f);
        const cv::Point2f src[4] = {
            {0, 0}, {float(tex.cols), 0}, {float(tex.cols), float(tex.rows)}, {0, float(tex.rows)}};
        cv::Point2f dst[4];
        const float local[4][2] = {{-w, -h * squash}, {w, -h}, {w, h}, {-w, h * squash}};
        for (int k = 0; k < 4; ++k) {
            const float x = local[k][0], y = local[k][1];
            dst[k] = centre + cv::Point2f(float(x * std::cos(angle) - y * std::sin(angle)),
                                          float(x * std::sin(angle) + y * std::cos(angle)));
        }
        const cv::Mat h3 = cv::getPerspectiveTransform(src, dst);
        cv::Mat warped, mask;
        cv::warpPerspective(tex, warped, h3, frame.size(), cv::INTER_AREA);
        cv::warpPerspective(cv::Mat(tex.size(), CV_8UC1, cv::Scalar(255)), mask, h3, frame.size(),
                            cv::INTER_NEAREST);
        warped.copyTo(frame, mask);
    }
    cv::Mat noise(frame.size(), CV_16S);
    rng.fill(noise, cv::RNG::NORMAL, 0, 3);
    cv::Mat noisy;
    frame.convertTo(noisy, CV_16S);
    noisy += noise;
    noisy.convertTo(frame, CV_8U);
    return frame;
}

// None of the prints is the board (9 x 7 squares in a light margin), so any board reported
// here is a false one. The plain search does report one now and then: an 8 x 6 corner grid
// cut out of a larger checker whose dark outer squares run into the dark wood. The scan
// takes only lattices of exactly the board's extent with a light surround as candidates, so
// the search does not make that mistake.
TEST(SearchClutter, NoOtherCheckerIsTakenForTheBoard) {
    BoardSearch search;
    int rejected = 0, calls = 0, plainFalse = 0;
    const unsigned seeds[] = {11, 12, 13, 14, 15, 16, 17, 18};
    for (unsigned seed : seeds) {
        const cv::Mat gray = clutteredFrame(seed);
        const SearchResult ours = boardSearch(search, gray);
        EXPECT_FALSE(ours.found) << "seed " << seed;
        rejected += search.lastOutcome() == BoardSearch::Outcome::Rejected;
        calls += search.lastLibraryCalls();
        plainFalse += plainSearch(gray).found;
    }
    std::printf(
        "cluttered frames: %d of 8 rejected by the scan, %d library searches; the plain "
        "search takes another checker for the board in %d\n",
        rejected, calls, plainFalse);
}

// The scan's buffers are kept between frames: once they have grown on a busy frame, a frame's
// allocations are those of the library's own image filtering, the same for a busy and a flat
// frame and from one call to the next.
long gAllocations = 0;

}  // namespace

// Counting replacements of the global allocation functions. They stay out of line so that the
// compiler does not pair an inlined operator new with the free below.
[[gnu::noinline]] void* operator new(std::size_t n) {
    ++gAllocations;
    if (void* p = std::malloc(n != 0 ? n : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
[[gnu::noinline]] void* operator new[](std::size_t n) {
    return operator new(n);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept {
    operator delete(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

TEST(SearchBuffers, AllocationsDoNotDependOnWhatTheFrameShows) {
    const cv::Mat busy = clutteredFrame(21);
    const cv::Mat flat = flatNoise(128, 4, 22);
    BoardSearch search;
    search.find(busy);  // buffers grow to the busy frame's needs
    search.find(flat);
    long perFrame[4];
    const cv::Mat* frames[4] = {&busy, &flat, &busy, &flat};
    for (int i = 0; i < 4; ++i) {
        search.reset();  // no tracking: the scan runs on every frame
        const long before = gAllocations;
        search.find(*frames[i]);
        perFrame[i] = gAllocations - before;
    }
    EXPECT_EQ(perFrame[0], perFrame[1]);
    EXPECT_EQ(perFrame[1], perFrame[2]);
    EXPECT_EQ(perFrame[2], perFrame[3]);
    std::printf("allocations per scanned frame: %ld (the library's filtering)\n", perFrame[0]);
}

}  // namespace
