#include "BoardSearch.h"

#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "BoardExtent.h"
#include "BoardPattern.h"

namespace {

// Windows, in squares of the board beyond its outer corners plus a fixed pad. The outer
// squares take one square and the paper margin about one more. Tracking adds the motion
// between two frames to that; a miss there costs only the fall back to the scan. Around a
// candidate of the scan the window is wider: the library binarises by the window's own
// histogram and block sizes, and a window much tighter than the board's surround sometimes
// makes it miss a board that it finds in the whole picture.
const float kTrackingSquares = 1.5f;
const float kCandidateSquares = 4.0f;
const float kWindowPad = 16.0f;
// Candidates searched per frame at most.
const int kMaxCandidateSearches = 2;
// The picture kept around the shown corners of the last board, in repeats of its picture beyond
// them (plus the window pad): the template of the shift search takes a quarter of a repeat
// (half a square) beyond them.
const float kShiftMarginRepeats = 0.5f;
// A board lost is looked for from where it was seen last for at most this many frames (a third
// of a second of video).
const int kHeldFrames = 8;

// A window narrower than this has no room for a board the library would accept.
const int kMinWindowSide = 32;
// A candidate's window covering at least this fraction of the picture in which the library
// found nothing is searched once more as the whole picture: so large a window saves little,
// and the library, which binarises by the histogram of what it is given, sometimes finds in
// the whole picture a board it misses in nearly all of it.
const double kWholePictureShare = 0.6;
// A scan candidate is a board the library found when their boxes share at least this much of
// the smaller one (a candidate spans at least half of the board's corners).
const float kSameBoardOverlap = 0.5f;
// The picture made gray around a board to be followed: so many of its longest steps between
// corners beyond them, and a pad, for the probes of the paper beyond the outer squares (a
// square and a half beyond the outer corners, further under perspective), and the corners'
// moves within the refinement's reach. (A region too small costs the whole picture, never a
// different outcome.)
const float kFollowRegionSquares = 1.75f;
const float kFollowRegionPad = 8.0f;

cv::Rect windowAround(const cv::Rect2f& box, float spacing, float squares, cv::Size picture) {
    const float m = squares * spacing + kWindowPad;
    const cv::Rect r(cvFloor(box.x - m), cvFloor(box.y - m), cvCeil(box.width + 2.0f * m),
                     cvCeil(box.height + 2.0f * m));
    return r & cv::Rect(0, 0, picture.width, picture.height);
}

// Mean distance between neighbouring corners of a found board.
float boardSpacing(const CornerList& c, const BoardGeometry& board) {
    const int columns = board.columns, rows = board.rows;
    double total = 0.0;
    int n = 0;
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < columns; ++col) {
            const cv::Point2f& p = c[row * columns + col];
            if (col + 1 < columns) {
                total += cv::norm(c[row * columns + col + 1] - p);
                ++n;
            }
            if (row + 1 < rows) {
                total += cv::norm(c[(row + 1) * columns + col] - p);
                ++n;
            }
        }
    }
    return static_cast<float>(total / n);
}

// Whether the scan's candidate is the board whose corners are given: the candidate's junctions
// lie over the board's inner corners (their boxes overlap by most of the smaller one).
bool sameBoard(const LatticeScan::Lattice& candidate, const CornerList& board, int corners) {
    const cv::Rect2f box = shownBox(board, CornerMask{}, corners);
    const float common = (candidate.box & box).area();
    return common >= kSameBoardOverlap * std::min(candidate.box.area(), box.area());
}

}  // namespace

BoardSearch::BoardSearch(const BoardGeometry& board) {
    candidates_.reserve(16);
    libraryCorners_.reserve(kMaxBoardCorners + 8);
    setBoard(board);
}

void BoardSearch::setLens(const LensModel* lens, double modelError) {
    hasLens_ = lens != nullptr;
    followOptions_ = FollowOptions();
    if (lens) {
        lens_ = *lens;
        followOptions_.gridResidual =
            std::max(followOptions_.gridResidual, kLensErrorsOnGrid * modelError);
    }
}

bool BoardSearch::setBoard(const BoardGeometry& board) {
    if (!validBoard(board)) {
        return false;
    }
    board_ = board;
    reset();
    return true;
}

void BoardSearch::remember(const cv::Mat& gray, const CornerResult& board, bool followsLast) {
    const CornerList& corners = board.points;
    // A half-turn of the numbering between two frames is no motion.
    const int last = board_.corners() - 1;
    moving_ = followsLast && tracking_ &&
              cv::norm(corners[0] - lastCorners_[0]) < cv::norm(corners[0] - lastCorners_[last]);
    motionMatched_ = false;
    previousCorners_ = lastCorners_;
    lastCorners_ = corners;
    lastHidden_ = board.hidden;
    shift_.remember(gray, rememberedWindow(corners, board.hidden, gray.size()));
}

void BoardSearch::reset() {
    tracking_ = false;
    partial_ = false;
    partVerdict_ = PartVerdict::TooFew;
    heldFrames_ = 0;
    lostPicture_.release();
    motionMatched_ = false;
    shift_.forget();
    foundLevels_.count = 0;
    moving_ = false;
    outcome_ = Outcome::None;
    followVerdict_ = FollowVerdict::Unreachable;
    libraryCalls_ = 0;
}

int BoardSearch::searchWindow(const cv::Mat& gray, cv::Rect window, CornerResult& result) {
    if (window.width < kMinWindowSide || window.height < kMinWindowSide) {
        return 0;
    }
    ++libraryCalls_;
    const int corners = board_.corners();
    const bool found =
        cv::findChessboardCorners(gray(window), patternSize(board_), libraryCorners_, kSearchFlags);
    result.count = std::min(static_cast<int>(libraryCorners_.size()), corners);
    const cv::Point2f offset(static_cast<float>(window.x), static_cast<float>(window.y));
    for (int i = 0; i < result.count; ++i) {
        result.points[i] = libraryCorners_[i] + offset;
    }
    if (!found || result.count != corners) {
        return 0;
    }
    // A board whose outer squares reach a side of the window that is not a side of the picture
    // may have been cut by the window: the library then makes up the missing outer squares and
    // places their corners badly. Such a result is not the whole picture's; search again
    // wider.
    const float clearance = boardSpacing(result.points, board_) + kLibraryBorder;
    for (int i = 0; i < corners; ++i) {
        const cv::Point2f& p = result.points[i];
        if ((window.x > 0 && p.x - window.x < clearance) ||
            (window.y > 0 && p.y - window.y < clearance) ||
            (window.x + window.width < gray.cols && window.x + window.width - p.x < clearance) ||
            (window.y + window.height < gray.rows && window.y + window.height - p.y < clearance)) {
            return -1;
        }
    }
    // Part of a larger chessboard: not this board, in any window.
    if (boardContinues(gray, result.points, board_)) {
        return 0;
    }
    return 1;
}

cv::Rect BoardSearch::rememberedWindow(const CornerList& corners, const CornerMask& hidden,
                                       cv::Size picture) const {
    return windowAround(shownBox(corners, hidden, board_.corners()),
                        shownRepeat(corners, hidden, board_), kShiftMarginRepeats, picture);
}

cv::Rect BoardSearch::followRegion(const CornerList& predicted, cv::Size picture) const {
    // A corner predicted beyond the picture is not refined, and a part's may lie far beyond it.
    CornerMask beyond{};
    bool any = false;
    for (int i = 0; i < board_.corners(); ++i) {
        const cv::Point2f& p = predicted[i];
        beyond[i] =
            !(p.x >= 0.0f && p.y >= 0.0f && p.x <= picture.width - 1 && p.y <= picture.height - 1);
        any = any || !beyond[i];
    }
    if (!any) {
        return cv::Rect();
    }
    const cv::Rect2f box = shownBox(predicted, beyond, board_.corners());
    const float m = kFollowRegionSquares * longestStep(board_, predicted) + kFollowRegionPad;
    return cv::Rect(cvFloor(box.x - m), cvFloor(box.y - m), cvCeil(box.width + 2.0f * m),
                    cvCeil(box.height + 2.0f * m)) &
           cv::Rect(0, 0, picture.width, picture.height);
}

CornerResult BoardSearch::find(const cv::Mat& gray) {
    GrayFrame frame(gray);
    return find(frame);
}

CornerResult BoardSearch::find(GrayFrame& frame) {
    const cv::Mat& gray = frame.image();
    CornerResult result;
    libraryCalls_ = 0;
    followVerdict_ = FollowVerdict::Unreachable;
    partVerdict_ = PartVerdict::TooFew;
    if (gray.empty() || gray.type() != CV_8UC1) {
        tracking_ = false;
        heldFrames_ = 0;
        outcome_ = Outcome::BadInput;
        return result;
    }
    if (gray.size() != lastSize_) {
        tracking_ = false;
        heldFrames_ = 0;
        lastSize_ = gray.size();
    }
    const cv::Size picture = gray.size();
    const int corners = board_.corners();
    const auto take = [&](Outcome outcome, bool followsLast) {
        if (outcome != Outcome::Followed) {
            squareLevels(gray, board_, result.points, &foundLevels_, followOptions_);
            foundCorners_ = result.points;
        }
        colours_ = boardColours(gray, board_, result.points, followOptions_);
        result.count = corners;
        result.found = 1;
        result.hidden = CornerMask{};
        result.hiddenCount = 0;
        remember(gray, result, followsLast);
        heldFrames_ = 0;
        tracking_ = true;
        partial_ = false;
        outcome_ = outcome;
        return result;
    };

    cv::Rect searched;  // the window in which tracking found no board, if any
    // The board the library found whole around the last one, off the last board's grid (taken
    // only as a board located afresh, below).
    CornerList offGrid;
    bool hasOffGrid = false;
    CornerList placedByLibrary;  // the corners of the last library search, before refinement
    const bool wasTracking = tracking_;
    CornerResult part;      // a part of the board, followed
    bool deferred = false;  // part is taken when the scan finds no whole board
    const auto takePart = [&](const CornerResult& found, bool followsLast) {
        frame.region(rememberedWindow(found.points, found.hidden, picture));
        result = found;
        remember(gray, result, followsLast);
        heldFrames_ = 0;
        tracking_ = true;
        partial_ = true;
        outcome_ = Outcome::FollowedPart;
        return result;
    };
    if (tracking_) {
        CornerList predicted = lastCorners_;
        if (moving_) {
            for (int i = 0; i < corners; ++i) {
                predicted[i] += lastCorners_[i] - previousCorners_[i];
            }
        }
        CornerList followed;
        // The grid's offsets are measured from the last board's: what bends the board's lines
        // (a lens, or what a lens model leaves of it) stays put on the picture from one frame
        // to the next.
        const LensModel* lens = hasLens_ ? &lens_ : nullptr;
        const CornerList* reference = &lastCorners_;
        // The levels of the board the library last found, when the followed boards since have
        // kept its numbering (a half-turn of it would compare each probe with another's).
        const int last = corners - 1;
        const SquareLevels* seen = cv::norm(lastCorners_[0] - foundCorners_[0]) <
                                           cv::norm(lastCorners_[0] - foundCorners_[last])
                                       ? &foundLevels_
                                       : nullptr;
        // Whether every follow so far read, after its refinement, only where the gray image is
        // made.
        bool readInRegion = true;
        const auto followWhole = [&](const CornerList& from) {
            cv::Rect reads;
            followVerdict_ = followBoard(gray, board_, from, followed, followOptions_, lens,
                                         reference, seen, &reads);
            readInRegion = readInRegion && frame.holds(reads);
            return followVerdict_ == FollowVerdict::Followed;
        };
        // A camera that stops (or a picture held still) breaks the last motion at once: the
        // board is then where it was, and a prediction carried on past it fails.
        const auto followWholeOrStill = [&]() {
            return followWhole(predicted) || (moving_ && followVerdict_ != FollowVerdict::ByView &&
                                              followWhole(lastCorners_));
        };
        if (!partial_) {
            // The board followed in the picture around it alone (which is all the picture made
            // gray yet, unless another step made the rest): what the follow reads after its
            // refinement must lie there, or the whole picture decides, from the start.
            if (!frame.isWhole()) {
                cv::Rect region = followRegion(predicted, picture);
                if (moving_) {
                    region |= followRegion(lastCorners_, picture);
                }
                frame.region(region);
            }
            bool followedWhole = followWholeOrStill();
            if (!readInRegion) {
                frame.whole();
                followedWhole = followWholeOrStill();
            }
            if (followedWhole) {
                frame.region(rememberedWindow(followed, CornerMask{}, picture));
                result.points = followed;
                return take(Outcome::Followed, true);
            }
            // (A part is followed first in the picture around it alone: followShown.)
            frame.whole();
        }
        // The library finds only a board whose every corner the picture shows.
        const float margin = static_cast<float>(kRefineWindow.width) + 1.0f;
        const bool allInPicture =
            std::all_of(predicted.begin(), predicted.begin() + corners, [&](const cv::Point2f& p) {
                return p.x >= margin && p.y >= margin && p.x <= picture.width - 1 - margin &&
                       p.y <= picture.height - 1 - margin;
            });
        const auto searchLast = [&]() {
            frame.whole();
            const cv::Rect window =
                windowAround(shownBox(lastCorners_, CornerMask{}, corners),
                             boardSpacing(lastCorners_, board_), kTrackingSquares, picture);
            // A window without the board (a cut to another view, a blurred frame) costs the
            // library tens of milliseconds, the scan a fraction of one. Sides that are multiples
            // of four halve evenly down the scan's pyramid, where its area resize is a mean of
            // four pixels (at an odd side it weighs fractions of pixels, at 30 times the cost);
            // the window's margin around the board loses at most 3 px to that.
            cv::Rect scanned = window;
            scanned.width &= ~3;
            scanned.height &= ~3;
            scan_.scan(gray(scanned), board_, windowCandidates_);
            if (windowCandidates_.empty()) {
                return false;
            }
            const int status = searchWindow(gray, window, result);
            if (status > 0) {
                placedByLibrary = result.points;
                refineToFixedPoint(gray, result.points, corners);
                return true;
            }
            if (status == 0) {
                searched = window;
            }
            return false;
        };
        // The library makes up a corner it cannot see when the rest of the board shows (a
        // finger over it), off the grid of the others: such a board is not taken whole from it
        // here. (Its corners are not all held to be crossings: on real footage glare and blur
        // fail that test where the library is right.)
        const auto searchLastWhole = [&]() {
            if (!searchLast()) {
                return false;
            }
            double h[9];
            if (fitsGridHomography(result.points, board_, picture, h, followOptions_, lens,
                                   reference)) {
                return true;
            }
            // A corner the library placed badly (made up under a finger, or well off its
            // crossing) is one the refinement could not take anywhere: it wandered off and was
            // put back where the library put it, and does not settle there; the scan's search,
            // in a window of its own, may do better. A corner the refinement moved that does not
            // quite settle is blurred or glared, and a second search finds the same.
            bool settled[kMaxBoardCorners];
            settledCorners(gray, result.points, corners, settled, followOptions_);
            hasOffGrid = true;
            for (int i = 0; i < corners && hasOffGrid; ++i) {
                hasOffGrid = settled[i] || result.points[i] != placedByLibrary[i];
            }
            if (hasOffGrid) {
                offGrid = result.points;
            }
            return false;
        };
        // The part of the board as predicted, first when the whole board failed for a corner
        // of it, refined near its prediction (a hand coming over the board). Where a corner the
        // part hides lies under something even, the library does not see it either: it can
        // only fail, at the dearest cost a frame can have (180 ms at 1280 x 960), or make the
        // corner up. (Corners hidden by a lens's bend, glare or blur still show a crossing's
        // contrast, and the library may well find them.)
        bool searchedPart = false;
        bool partFollowed = false;  // the part is followed (as predicted), not to be again
        const bool cornerFailed = followVerdict_ != FollowVerdict::ByView &&
                                  followVerdict_ != FollowVerdict::Unreachable &&
                                  followVerdict_ != FollowVerdict::Strayed &&
                                  followVerdict_ != FollowVerdict::AtBorder;
        if (!partial_ && cornerFailed) {
            partVerdict_ =
                followShown(frame, predicted, motionMatched_, &part, &searchedPart, true);
            partFollowed = partVerdict_ == PartVerdict::Followed;
        }
        const bool covered = partFollowed && !searchedPart &&
                             coversAHiddenCorner(gray, board_, predicted, part, followOptions_);
        bool windowTried = false;
        if (allInPicture && !partial_ && !covered) {
            windowTried = true;
            if (searchLastWhole()) {
                return take(Outcome::Tracked, true);
            }
        }
        if (!partFollowed) {
            partVerdict_ = followShown(frame, predicted, motionMatched_, &part, &searchedPart);
        }
        if (partVerdict_ == PartVerdict::Followed) {
            // Corners hidden only by the nearness of the picture's edges, all in it: the library
            // may find the whole board (it closes squares cut by the edges), and where it does,
            // the board is whole.
            const float reach = margin + followOptions_.reach + 1.0f;
            bool edgeOnly = allInPicture;
            for (int i = 0; i < corners && edgeOnly; ++i) {
                const cv::Point2f& p = part.points[i];
                edgeOnly = !part.hidden[i] || p.x < reach || p.y < reach ||
                           p.x > picture.width - 1 - reach || p.y > picture.height - 1 - reach;
            }
            if (part.hiddenCount > 0 && edgeOnly && !windowTried) {
                windowTried = true;
                if (searchLastWhole()) {
                    return take(Outcome::Tracked, true);
                }
            }
            // A board all in the picture that its corners as predicted did not give: the
            // library has its say first (the scan below), as it had before the part was
            // searched for.
            deferred = part.hiddenCount > 0 && searchedPart && allInPicture;
            if (part.hiddenCount > 0 && !deferred) {
                return takePart(part, true);
            }
            // Every corner back in view: whole by the whole board's rules only.
            if (!deferred) {
                frame.whole();
                if (followWhole(part.points)) {
                    result.points = followed;
                    return take(Outcome::Followed, true);
                }
            }
        }
        if (!windowTried && allInPicture && searchLastWhole()) {
            return take(Outcome::Tracked, true);
        }
        tracking_ = false;
        partial_ = false;
    }

    frame.whole();
    scan_.scan(gray, board_, candidates_);
    int searches = 0;
    for (const LatticeScan::Lattice& l : candidates_) {
        if (searches == kMaxCandidateSearches) {
            break;
        }
        // A board that lay whole, with its outer squares, in the window where tracking just
        // found nothing has had its search.
        const float m = l.spacing + kLibraryBorder;
        const cv::Rect covered(cvFloor(l.box.x - m), cvFloor(l.box.y - m),
                               cvCeil(l.box.width + 2.0f * m), cvCeil(l.box.height + 2.0f * m));
        if ((covered & searched) == covered) {
            continue;
        }
        // The library has already found this board whole, and settled, in the window around
        // the last one: a new picture (a cut) with a board where the last one was is off the
        // last one's grid, but located afresh by the scan it is the board, and a second library
        // search of it would cost as much as the first.
        if (hasOffGrid && sameBoard(l, offGrid, corners)) {
            result.points = offGrid;
            return take(Outcome::Located, false);
        }
        const cv::Rect window = windowAround(l.box, l.spacing, kCandidateSquares, picture);
        ++searches;
        int status = searchWindow(gray, window, result);
        const cv::Rect whole(0, 0, picture.width, picture.height);
        if (status == 0 && window != whole &&
            window.area() >= kWholePictureShare * static_cast<double>(whole.area())) {
            status = searchWindow(gray, whole, result);
        }
        if (status > 0) {
            refineToFixedPoint(gray, result.points, corners);
            return take(Outcome::Located, false);
        }
    }
    if (deferred) {
        tracking_ = true;  // it follows the last board, and moves on from it
        return takePart(part, true);
    }
    outcome_ = libraryCalls_ > 0 ? Outcome::Missed : Outcome::Rejected;
    // Lost: for a few frames the last board is still looked for where it was seen last (a
    // camera jerked away and back, or a board passing behind something), as a part of it,
    // under the same rules, its picture matched as after a jerk.
    if (wasTracking) {
        heldFrames_ = 1;
    } else if (heldFrames_ > 0 && heldFrames_ <= kHeldFrames) {
        ++heldFrames_;
        bool searchedPart;
        if (followShown(frame, lastCorners_, true, &part, &searchedPart) == PartVerdict::Followed &&
            part.hiddenCount > 0) {
            partVerdict_ = PartVerdict::Followed;
            takePart(part, false);
            matchMotionSinceLost();
            lostPicture_.release();
            return result;
        }
    }
    // The picture of a frame without the board, for the motion of a board taken back in the next.
    if (heldFrames_ > 0 && heldFrames_ <= kHeldFrames) {
        gray.copyTo(lostPicture_);
    } else {
        lostPicture_.release();
    }
    return result;
}
