// The board search's following of a part of the last board: from its corners as predicted,
// from where they were, and from where the picture around them went (BoardSearch.h, 1b and 3).
#include "BoardSearch.h"

#include <algorithm>

#include <opencv2/core.hpp>

namespace {

// A shift that carries the prediction this far (in repeats of the board's picture) or less is
// the board's own move unless the board moved more than three quarters of a repeat beyond its
// prediction from one frame to the next.
const double kFreeShiftRepeats = 0.25;

// True when a corner the part shows lies on the board's outer rows or columns.
bool showsEdge(const CornerResult& part, const BoardGeometry& board) {
    for (int i = 0; i < board.corners(); ++i) {
        const int col = i % board.columns, row = i / board.columns;
        if (!part.hidden[i] &&
            (col == 0 || row == 0 || col == board.columns - 1 || row == board.rows - 1)) {
            return true;
        }
    }
    return false;
}

}  // namespace

void BoardSearch::matchMotionSinceLost() {
    if (lostPicture_.empty()) {
        return;
    }
    // The picture around the corners just taken back (remember() kept it), in the frame before.
    const int n = board_.corners();
    PictureShift back;
    double match;
    if (!shift_.find(lostPicture_, shownBox(lastCorners_, lastHidden_, n), cv::Point2f(),
                     shownRepeat(lastCorners_, lastHidden_, board_), &back, &match)) {
        return;
    }
    for (int i = 0; i < n; ++i) {
        previousCorners_[i] = lastCorners_[i] + back.at(lastCorners_[i]);
    }
    moving_ = true;
    motionMatched_ = true;
}

bool BoardSearch::shiftedPrediction(const cv::Mat& gray, const CornerList& predicted,
                                    CornerList* out, double* beyond) {
    const int n = board_.corners();
    cv::Point2f motion(0.0f, 0.0f);
    int shown = 0;
    for (int i = 0; i < n; ++i) {
        if (!lastHidden_[i]) {
            motion += predicted[i] - lastCorners_[i];
            ++shown;
        }
    }
    if (shown == 0) {
        return false;
    }
    motion /= static_cast<float>(shown);
    PictureShift shift;
    double match;
    const float repeat = shownRepeat(lastCorners_, lastHidden_, board_);
    if (!shift_.find(gray, shownBox(lastCorners_, lastHidden_, n), motion, repeat, &shift,
                     &match)) {
        return false;
    }
    *beyond = cv::norm(shift.shift - motion) / repeat;
    // Where the picture around each corner went; a shift the same everywhere keeps the
    // differences of the last motion across the board.
    *out = predicted;
    for (int i = 0; i < n; ++i) {
        (*out)[i] = shift.varies ? lastCorners_[i] + shift.at(lastCorners_[i])
                                 : predicted[i] + shift.shift - motion;
    }
    return true;
}

PartVerdict BoardSearch::followShown(GrayFrame& frame, const CornerList& predicted, bool guarded,
                                     CornerResult* part, bool* searched, bool asPredicted) {
    const LensModel* lens = hasLens_ ? &lens_ : nullptr;
    // The part as predicted (in the picture around it alone, unless it read beyond that), and
    // the part still or again in place.
    int secondKept = 0;
    if (!frame.isWhole()) {
        frame.region(followRegion(predicted, frame.size()));
    }
    CornerResult predictedPart;
    cv::Rect reads;
    PartVerdict verdict =
        followPart(frame.image(), board_, predicted, colours_, lastCorners_, &predictedPart,
                   followOptions_, PartOptions(), lens, &secondKept, &reads);
    if (!frame.holds(reads)) {
        frame.whole();
        secondKept = 0;
        verdict = followPart(frame.image(), board_, predicted, colours_, lastCorners_,
                             &predictedPart, followOptions_, PartOptions(), lens, &secondKept);
    }
    if (verdict == PartVerdict::Followed) {
        *part = predictedPart;
    }
    *searched = verdict == PartVerdict::Followed && secondKept > 0;
    if (asPredicted && verdict != PartVerdict::Followed) {
        return verdict;
    }
    const cv::Mat& gray = verdict == PartVerdict::Followed ? frame.image() : frame.whole();
    // From where the corners were, unless that is the prediction already (a board looked for
    // where it was lost).
    const bool still =
        std::equal(predicted.begin(), predicted.begin() + board_.corners(), lastCorners_.begin());
    if (verdict != PartVerdict::Followed && moving_ && verdict != PartVerdict::ByView && !still) {
        verdict = followPart(gray, board_, lastCorners_, colours_, lastCorners_, part,
                             followOptions_, PartOptions(), lens, &secondKept);
    }
    *searched = verdict == PartVerdict::Followed && secondKept > 0;
    // A jerk of the camera carries the corners beyond the refinement's reach of both: they are
    // then predicted where the picture around them went. (Corners refined from a prediction a
    // fraction of a square off may well have settled on the crossings of the other colour.)
    CornerList shifted;
    double beyond = 0.0;  // how far the shift carried the prediction, in repeats
    if (verdict != PartVerdict::Followed && verdict != PartVerdict::ByView &&
        shiftedPrediction(gray, predicted, &shifted, &beyond)) {
        verdict = followPart(gray, board_, shifted, colours_, lastCorners_, part, followOptions_,
                             PartOptions(), lens);
        *searched = true;
    }
    // A board that moved far beyond its prediction, or that is taken back after frames without
    // it, or predicted by a motion matched from the picture alone, may have moved so far that
    // the match found is a repeat of its picture (PartShift.h): only the board's edge tells,
    // and the part must show a corner next to it, where the follow's checks find the checker
    // going on under a numbering shifted by a repeat.
    if (verdict == PartVerdict::Followed && (guarded || beyond > kFreeShiftRepeats) &&
        !showsEdge(*part, board_)) {
        verdict = PartVerdict::TooFew;
    }
    return verdict;
}
