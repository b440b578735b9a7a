// The corner search on real photographs of the 8 x 6 board (1280 x 960, wide-angle lens with
// strong barrel distortion, some views showing the board only in part): it finds the board in
// exactly the photographs where the plain library search finds it, with the same corners, both
// as a fresh search and inside a sequence where it tracks.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "search_support.h"

namespace {

using namespace searchtest;

// Every photograph of the folder.
const char* const kPhotos[] = {
    "GOPR0032.jpg", "GOPR0033.jpg",   "GOPR0034.jpg", "GOPR0035.jpg", "GOPR0036.jpg",
    "GOPR0037.jpg", "GOPR0038.jpg",   "GOPR0040.jpg", "GOPR0041.jpg", "GOPR0042.jpg",
    "GOPR0043.jpg", "GOPR0044.jpg",   "GOPR0045.jpg", "GOPR0046.jpg", "GOPR0047.jpg",
    "GOPR0048.jpg", "GOPR0049.jpg",   "GOPR0050.jpg", "GOPR0051.jpg", "GOPR0052.jpg",
    "GOPR0053.jpg", "GOPR0054.jpg",   "GOPR0055.jpg", "GOPR0057.jpg", "GOPR0058.jpg",
    "GOPR0059.jpg", "GOPR0060.jpg",   "GOPR0061.jpg", "GOPR0062.jpg", "GOPR0063.jpg",
    "GOPR0064.jpg", "GOPR0066.jpg",   "GOPR0067.jpg", "GOPR0068.jpg", "GOPR0069.jpg",
    "GOPR0070.jpg", "test_image.jpg",
};

struct Photo {
    cv::Mat gray;
    SearchResult plain;
};

// Each photograph is read and searched the plain way once per test process.
const Photo& photo(const std::string& name) {
    static std::map<std::string, Photo> photos;
    auto it = photos.find(name);
    if (it == photos.end()) {
        Photo p;
        const cv::Mat bgr = cv::imread(testdataDir() + "/board_8x6_wide_angle/" + name);
        if (!bgr.empty()) {
            p.gray = viewerGray(bgr);
            p.plain = plainSearch(p.gray);
        }
        it = photos.emplace(name, p).first;
    }
    return it->second;
}

void expectSameResult(const std::string& what, const Photo& p, const SearchResult& ours) {
    EXPECT_EQ(ours.found, p.plain.found) << what;
    if (ours.found && p.plain.found) {
        EXPECT_EQ(ours.count, kBoardCorners) << what;
        const Agreement a = compareCorners(p.gray, ours.corners, p.plain.corners);
        EXPECT_EQ(a.disagreements, "") << what;
        std::printf("%-24s found; refined corners at most %.3f px from the plain search's%s\n",
                    what.c_str(), a.largest,
                    a.faultyReference > 0 ? " (where the plain search misplaces a corner)" : "");
    } else {
        std::printf("%-24s plain %s, ours %s\n", what.c_str(),
                    p.plain.found ? "found" : "not found", ours.found ? "found" : "not found");
    }
}

class SearchPhoto : public ::testing::TestWithParam<const char*> {};

TEST_P(SearchPhoto, FreshSearchFindsWhatThePlainSearchFinds) {
    const Photo& p = photo(GetParam());
    ASSERT_FALSE(p.gray.empty()) << "cannot read " << GetParam() << " in " << testdataDir();
    BoardSearch search;
    const SearchResult ours = boardSearch(search, p.gray);
    expectSameResult(GetParam(), p, ours);
    // A fresh search never tracks; it either located the board or did not find it.
    if (ours.found) {
        EXPECT_EQ(search.lastOutcome(), BoardSearch::Outcome::Located);
    }
}

INSTANTIATE_TEST_SUITE_P(BoardPhotos, SearchPhoto, ::testing::ValuesIn(kPhotos),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

// All photographs through one search, each twice in a row: the first of a pair follows another
// view (tracking fails and the search falls back), the second repeats it (tracking must find
// it from the previous corners: followed there, or found in the window around them).
TEST(SearchPhotoSequence, EachPhotoTwiceInARowTracksTheRepeat) {
    BoardSearch search;
    int tracked = 0;
    for (const char* name : kPhotos) {
        const Photo& p = photo(name);
        ASSERT_FALSE(p.gray.empty()) << "cannot read " << name << " in " << testdataDir();
        for (int repeat = 0; repeat < 2; ++repeat) {
            const std::string what = std::string(name) + (repeat == 0 ? " (first)" : " (repeat)");
            const SearchResult ours = boardSearch(search, p.gray);
            expectSameResult(what, p, ours);
            if (repeat == 1 && p.plain.found) {
                // Carried over by the follow, or found in the window around the first view.
                const bool fromLast = search.lastOutcome() == BoardSearch::Outcome::Followed ||
                                      search.lastOutcome() == BoardSearch::Outcome::Tracked;
                EXPECT_TRUE(fromLast) << what;
                tracked += fromLast;
            }
        }
    }
    std::printf("%d repeated photographs found from the first view\n", tracked);
}

}  // namespace
