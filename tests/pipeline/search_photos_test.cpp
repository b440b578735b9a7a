// The corner search on real photographs, one set per printed board: it finds the board in
// exactly the photographs where the plain library search finds it, with the same corners, both
// as a fresh search and inside a sequence where it tracks. The sets:
//   - the 8 x 6 board, 1280 x 960, wide-angle lens with strong barrel distortion, some views
//     showing the board only in part;
//   - the 9 x 6 board of OpenCV's samples, 640 x 480 gray, the two cameras of a stereo pair
//     with noticeable barrel distortion.
// A board of another size is not found, not even as a part of the printed one, although the
// library's own search takes a part of the 9 x 6 board for an 8 x 6 one.
#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "search_support.h"

namespace {

using namespace searchtest;

struct PhotoSet {
    const char* name;    // for test names
    const char* folder;  // under the test data folder
    BoardGeometry board;
    std::vector<std::string> photos;
};

std::vector<std::string> stereoPairNames() {
    std::vector<std::string> names;
    for (const char* side : {"left", "right"}) {
        for (int k = 1; k <= 14; ++k) {
            if (k == 10) {
                continue;  // not in the set
            }
            char name[32];
            std::snprintf(name, sizeof name, "%s%02d.jpg", side, k);
            names.push_back(name);
        }
    }
    return names;
}

const std::vector<PhotoSet>& photoSets() {
    static const std::vector<PhotoSet> sets = {
        {"Wide8x6",
         "board_8x6_wide_angle",
         BoardGeometry{8, 6, 2.5},
         {"GOPR0032.jpg", "GOPR0033.jpg",  "GOPR0034.jpg", "GOPR0035.jpg", "GOPR0036.jpg",
          "GOPR0037.jpg", "GOPR0038.jpg",  "GOPR0040.jpg", "GOPR0041.jpg", "GOPR0042.jpg",
          "GOPR0043.jpg", "GOPR0044.jpg",  "GOPR0045.jpg", "GOPR0046.jpg", "GOPR0047.jpg",
          "GOPR0048.jpg", "GOPR0049.jpg",  "GOPR0050.jpg", "GOPR0051.jpg", "GOPR0052.jpg",
          "GOPR0053.jpg", "GOPR0054.jpg",  "GOPR0055.jpg", "GOPR0057.jpg", "GOPR0058.jpg",
          "GOPR0059.jpg", "GOPR0060.jpg",  "GOPR0061.jpg", "GOPR0062.jpg", "GOPR0063.jpg",
          "GOPR0064.jpg", "GOPR0066.jpg",  "GOPR0067.jpg", "GOPR0068.jpg", "GOPR0069.jpg",
          "GOPR0070.jpg", "test_image.jpg"}},
        {"Stereo9x6", "board_9x6_opencv", BoardGeometry{9, 6, 2.5}, stereoPairNames()},
    };
    return sets;
}

struct Photo {
    cv::Mat gray;
    SearchResult plain;  // for the set's board
};

// Each photograph is read and searched the plain way once per test process.
const Photo& photo(const PhotoSet& set, const std::string& name) {
    static std::map<std::string, Photo> photos;
    const std::string path = testdataDir() + "/" + set.folder + "/" + name;
    auto it = photos.find(path);
    if (it == photos.end()) {
        Photo p;
        const cv::Mat bgr = cv::imread(path);
        if (!bgr.empty()) {
            p.gray = viewerGray(bgr);
            p.plain = plainSearch(p.gray, set.board);
        }
        it = photos.emplace(path, p).first;
    }
    return it->second;
}

void expectSameResult(const std::string& what, const PhotoSet& set, const Photo& p,
                      const SearchResult& ours) {
    EXPECT_EQ(ours.found, p.plain.found) << what;
    if (ours.found && p.plain.found) {
        EXPECT_EQ(ours.count, set.board.corners()) << what;
        const Agreement a =
            compareCorners(p.gray, ours.corners, p.plain.corners, nullptr, set.board.corners());
        EXPECT_EQ(a.disagreements, "") << what;
        std::printf("%-28s found; refined corners at most %.3f px from the plain search's%s\n",
                    what.c_str(), a.largest,
                    a.faultyReference > 0 ? " (where the plain search misplaces a corner)" : "");
    } else {
        std::printf("%-28s plain %s, ours %s\n", what.c_str(),
                    p.plain.found ? "found" : "not found", ours.found ? "found" : "not found");
    }
}

struct PhotoCase {
    int set;
    std::string name;
};

void PrintTo(const PhotoCase& c, std::ostream* os) {
    *os << photoSets()[c.set].folder << "/" << c.name;
}

std::vector<PhotoCase> photoCases() {
    std::vector<PhotoCase> cases;
    for (int s = 0; s < static_cast<int>(photoSets().size()); ++s) {
        for (const std::string& name : photoSets()[s].photos) {
            cases.push_back({s, name});
        }
    }
    return cases;
}

class SearchPhoto : public ::testing::TestWithParam<PhotoCase> {};

TEST_P(SearchPhoto, FreshSearchFindsWhatThePlainSearchFinds) {
    const PhotoSet& set = photoSets()[GetParam().set];
    const std::string& name = GetParam().name;
    const Photo& p = photo(set, name);
    ASSERT_FALSE(p.gray.empty()) << "cannot read " << set.folder << "/" << name << " in "
                                 << testdataDir();
    BoardSearch search(set.board);
    const SearchResult ours = boardSearch(search, p.gray);
    expectSameResult(std::string(set.folder) + "/" + name, set, p, ours);
    // A fresh search never tracks; it either located the board or did not find it.
    if (ours.found) {
        EXPECT_EQ(search.lastOutcome(), BoardSearch::Outcome::Located);
    }
}

INSTANTIATE_TEST_SUITE_P(BoardPhotos, SearchPhoto, ::testing::ValuesIn(photoCases()),
                         [](const ::testing::TestParamInfo<PhotoCase>& info) {
                             const std::string& name = info.param.name;
                             return std::string(photoSets()[info.param.set].name) + "_" +
                                    name.substr(0, name.find('.'));
                         });

// All photographs of a set through one search, each twice in a row: the first of a pair follows
// another view (tracking fails and the search falls back), the second repeats it (tracking must
// find it from the previous corners: followed there, or found in the window around them).
class SearchPhotoSequence : public ::testing::TestWithParam<int> {};

TEST_P(SearchPhotoSequence, EachPhotoTwiceInARowTracksTheRepeat) {
    const PhotoSet& set = photoSets()[GetParam()];
    BoardSearch search(set.board);
    int tracked = 0, found = 0;
    for (const std::string& name : set.photos) {
        const Photo& p = photo(set, name);
        ASSERT_FALSE(p.gray.empty()) << "cannot read " << name << " in " << testdataDir();
        found += p.plain.found;
        for (int repeat = 0; repeat < 2; ++repeat) {
            const std::string what =
                std::string(set.folder) + "/" + name + (repeat == 0 ? " (first)" : " (repeat)");
            const SearchResult ours = boardSearch(search, p.gray);
            expectSameResult(what, set, p, ours);
            if (repeat == 1 && p.plain.found) {
                // Carried over by the follow, or found in the window around the first view.
                const bool fromLast = search.lastOutcome() == BoardSearch::Outcome::Followed ||
                                      search.lastOutcome() == BoardSearch::Outcome::Tracked;
                EXPECT_TRUE(fromLast) << what;
                tracked += fromLast;
            }
        }
    }
    std::printf(
        "%s: the plain search finds the board in %d of %zu photographs; %d repeats found "
        "from the first view\n",
        set.folder, found, set.photos.size(), tracked);
}

INSTANTIATE_TEST_SUITE_P(BoardPhotos, SearchPhotoSequence,
                         ::testing::Range(0, static_cast<int>(photoSets().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(photoSets()[info.param].name);
                         });

// A cut to another view with the board where the last one was: the library, searching the
// window around the last board, finds the new one whole, but off the last one's grid (its lens
// bends it elsewhere), so it is not tracked; located afresh by the scan, it is the board the
// library already found, and it costs no second library search (some 40 ms on the 1280 x 960
// photographs). So also when a corner of it, glared or blurred, does not quite settle where the
// refinement takes it; but a corner the refinement cannot take anywhere, put back where the
// library placed it, may be misplaced, and the scan's own window is searched again.
struct CutCase {
    int set;
    const char* from;
    const char* to;
    int libraryCalls;
};

TEST(SearchPhotoCut, ABoardFoundAroundTheLastOneIsLocatedWithoutASecondLibrarySearch) {
    const CutCase cases[] = {{0, "GOPR0032.jpg", "GOPR0033.jpg", 1},
                             {0, "GOPR0049.jpg", "GOPR0050.jpg", 1},
                             {0, "GOPR0062.jpg", "GOPR0063.jpg", 1},
                             {1, "left03.jpg", "left04.jpg", 1},
                             {1, "right03.jpg", "right04.jpg", 1},
                             // A corner that does not settle, moved by the refinement.
                             {0, "GOPR0059.jpg", "GOPR0060.jpg", 1},
                             {0, "GOPR0061.jpg", "GOPR0062.jpg", 1},
                             // A corner the refinement put back: the library misplaced it.
                             {0, "GOPR0064.jpg", "GOPR0066.jpg", 2}};
    for (const CutCase& c : cases) {
        const PhotoSet& set = photoSets()[c.set];
        const Photo& from = photo(set, c.from);
        const Photo& to = photo(set, c.to);
        ASSERT_FALSE(from.gray.empty() || to.gray.empty())
            << "cannot read " << c.from << " or " << c.to << " in " << testdataDir();
        ASSERT_TRUE(from.plain.found && to.plain.found) << c.from << " -> " << c.to;
        BoardSearch search(set.board);
        ASSERT_TRUE(boardSearch(search, from.gray).found) << c.from;
        const std::string what = std::string(c.from) + " -> " + c.to;
        expectSameResult(what, set, to, boardSearch(search, to.gray));
        EXPECT_EQ(search.lastOutcome(), BoardSearch::Outcome::Located) << what;
        EXPECT_EQ(search.lastLibraryCalls(), c.libraryCalls) << what;
    }
}

// Each set searched for the other set's board: the viewer's search (fresh, and as a sequence)
// finds nothing. On the 9 x 6 set, the 8 x 6 board is a part of the printed one, and the
// library's own search takes that part for the board in most photographs; the plain search of
// the tracker does not (on the wide set, where the 9 x 6 board is not there at all, the library
// spends seconds per photograph finding nothing, so only the viewer's search runs there).
TEST(SearchPhotoOtherBoard, ABoardOfAnotherSizeIsNotFound) {
    const PhotoSet& wide = photoSets()[0];
    const PhotoSet& stereo = photoSets()[1];
    const struct {
        const PhotoSet& set;
        BoardGeometry searched;
        bool plainToo;
    } cases[] = {{stereo, wide.board, true}, {wide, stereo.board, false}};
    int libraryTakesAPart = 0;
    for (const auto& c : cases) {
        BoardSearch sequence(c.searched);
        for (const std::string& name : c.set.photos) {
            const Photo& p = photo(c.set, name);
            ASSERT_FALSE(p.gray.empty()) << name;
            const std::string what = std::string(c.set.folder) + "/" + name + " searched as " +
                                     describeBoard(c.searched);
            BoardSearch fresh(c.searched);
            EXPECT_EQ(fresh.find(p.gray).found, 0) << what;
            EXPECT_EQ(sequence.find(p.gray).found, 0) << what;
            EXPECT_EQ(sequence.find(p.gray).found, 0) << what << " (repeat)";
            if (c.plainToo) {
                EXPECT_EQ(trackChessboard(p.gray, c.searched).found, 0) << what;
                libraryTakesAPart += plainSearch(p.gray, c.searched).found;
            }
        }
    }
    std::printf(
        "the library's search takes a part of the 9 x 6 board for an 8 x 6 board in %d of "
        "%zu photographs\n",
        libraryTakesAPart, stereo.photos.size());
    EXPECT_GT(libraryTakesAPart, 0);
}

}  // namespace

// Each photograph the library finds the board in, made into two short videos: (a) a window of
// three quarters of its width sliding over it until the board leaves the window through a side,
// and (b) a hand-like blob growing over corner 0. Once the whole board has been found in the
// first frame, every frame's kept corners must be the corners our search finds on the whole
// photograph (the library's, refined the same way), at the same numbers: a corner one number off
// lies a whole square away.
class SearchPhotoPart : public ::testing::TestWithParam<int> {};

// Next to an object's edge the refinement may settle a little off the crossing (the corners kept
// there are at most 0.26 px off on these photographs); a corner one number off lies a square
// away.
const double kNearAnEdge = 0.3;
const double kOtherCorner = 2.0;

TEST_P(SearchPhotoPart, KeptCornersAreThoseOfTheUncutPhotograph) {
    const PhotoSet& set = photoSets()[GetParam()];
    const int n = set.board.corners();
    int videos = 0, partFrames = 0, lostFrames = 0;
    double largest = 0.0;
    for (const std::string& name : set.photos) {
        const Photo& p = photo(set, name);
        ASSERT_FALSE(p.gray.empty()) << "cannot read " << name << " in " << testdataDir();
        if (!p.plain.found) {
            continue;
        }
        BoardSearch whole(set.board);
        const CornerResult uncut = whole.find(p.gray);
        ASSERT_TRUE(wholeBoard(uncut)) << name;
        cv::Rect2f box = cv::boundingRect(
            std::vector<cv::Point2f>(uncut.points.begin(), uncut.points.begin() + n));
        const auto check = [&](const std::string& what, const cv::Mat& frame, cv::Point2f offset,
                               BoardSearch& search, double tolerance) {
            const CornerResult r = search.find(frame);
            if (!r.found) {
                ++lostFrames;
                return false;
            }
            partFrames += r.hiddenCount > 0;
            for (int k = 0; k < n; ++k) {
                if (r.hidden[k]) {
                    continue;
                }
                const double d = cv::norm(r.points[k] + offset - uncut.points[k]);
                largest = std::max(largest, d);
                // A whole board next to a hand is the library's (found in the window around
                // the last one), its corners refined where the hand's edge pulls them: held to
                // being the corner of its number only.
                EXPECT_LE(d, r.hiddenCount > 0 || tolerance == kCornerTolerance ? tolerance
                                                                                : kOtherCorner)
                    << what << " corner " << k;
            }
            return true;
        };
        // (a) The window slides right, 8 px a frame, so the board leaves it on the left.
        const int width = p.gray.cols * 3 / 4;
        const int firstX = std::max(0, cvFloor(box.x) - 40);
        if (firstX + width >= box.x + box.width + 40 && firstX + width <= p.gray.cols) {
            ++videos;
            BoardSearch search(set.board);
            for (int x = firstX; x + width <= p.gray.cols && x < box.x + box.width; x += 8) {
                const cv::Mat frame = p.gray(cv::Rect(x, 0, width, p.gray.rows)).clone();
                if (!check(name + " window at " + std::to_string(x), frame,
                           cv::Point2f(static_cast<float>(x), 0.0f), search, kCornerTolerance)) {
                    // Lost (or, on the first window, not found by the library in the window
                    // on its own): the rest would only cost searches of the whole picture.
                    videos -= x == firstX;
                    break;
                }
            }
        }
        // (b) A hand over corner 0, growing to about two squares.
        ++videos;
        BoardSearch search(set.board);
        const float square = static_cast<float>(cv::norm(uncut.points[1] - uncut.points[0]));
        check(name + " before the hand", p.gray, cv::Point2f(0.0f, 0.0f), search, kCornerTolerance);
        for (int step = 1; step <= 6; ++step) {
            cv::Mat frame = p.gray.clone();
            const double radius = 0.35 * step * square;
            paintHand(frame, uncut.points[0], {radius, 0.8 * radius}, 30.0);
            if (!check(name + " hand " + std::to_string(step), frame, cv::Point2f(0.0f, 0.0f),
                       search, kNearAnEdge)) {
                break;
            }
        }
    }
    std::printf(
        "%s: %d videos cut from the photographs; %d frames with the board in part, %d frames "
        "lost; kept corners at most %.3f px from the uncut photograph's\n",
        set.folder, videos, partFrames, lostFrames, largest);
    EXPECT_GT(partFrames, 0);
}

INSTANTIATE_TEST_SUITE_P(BoardPhotos, SearchPhotoPart,
                         ::testing::Range(0, static_cast<int>(photoSets().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(photoSets()[info.param].name);
                         });

// A hand coming over a corner of the board: the frame it comes in takes the part of the board
// the picture shows, and the library, which cannot see the covered corner either, is not asked
// (its failed search costs 180 ms at 1280 x 960, 60 ms at 640 x 480). The hand: a disc of a
// hand's gray level over corner 0, as wide as the board's longer step between corners.
TEST(SearchPhotoCover, AHandComingOverACornerTakesThePartWithoutALibrarySearch) {
    for (const PhotoSet& set : photoSets()) {
        for (const std::string& name : set.photos) {
            const Photo& p = photo(set, name);
            if (p.gray.empty() || !p.plain.found) {
                continue;
            }
            BoardSearch search(set.board);
            const SearchResult uncovered = boardSearch(search, p.gray);
            ASSERT_TRUE(uncovered.whole) << name;
            const double step =
                std::max(cv::norm(p.plain.corners[1] - p.plain.corners[0]),
                         cv::norm(p.plain.corners[set.board.columns] - p.plain.corners[0]));
            cv::Mat covered = p.gray.clone();
            cv::circle(covered, p.plain.corners[0], cvRound(0.5 * step), cv::Scalar(150),
                       cv::FILLED, cv::LINE_AA);
            const SearchResult ours = boardSearch(search, covered);
            ASSERT_TRUE(ours.found) << name;
            EXPECT_EQ(search.lastOutcome(), BoardSearch::Outcome::FollowedPart) << name;
            EXPECT_EQ(search.lastLibraryCalls(), 0) << name;
            EXPECT_TRUE(ours.hidden[0]) << name;
            // The corners it keeps are the uncovered photograph's, at the same numbers.
            double largest = 0.0;
            for (int i = 0; i < ours.count; ++i) {
                if (!ours.hidden[i]) {
                    largest = std::max(largest, cv::norm(ours.corners[i] - uncovered.corners[i]));
                }
            }
            EXPECT_LT(largest, kNearAnEdge) << name;
        }
    }
}
