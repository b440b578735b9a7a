/*
 * Builds and inspects test videos whose frame size changes part-way through. writeJoinedTs has
 * writePart encode two parts through the video library's FFmpeg writer at 25 frames a second, then
 * appends their bytes into one file and deletes the parts. decodedSizes decodes that file directly
 * with libavformat and libavcodec and lists every frame's size. firstPartIndex reads a delivered
 * picture's gray levels to tell which first-part frame it shows. The writer and the reader both
 * take their levels from firstPartLevel and kSecondPartLevel in the header.
 */
#include "size_change_video.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace sizechange {

namespace {

// Returns false if the writer cannot open the codec in this container, or if the file ends up
// empty. First-part frames get a gray level from their index under a white band of kBandRows rows;
// second-part frames are one flat level.
bool writePart(const std::string& path, const char* fourcc, cv::Size size, int frames, bool first) {
    cv::VideoWriter writer(path, cv::CAP_FFMPEG,
                           cv::VideoWriter::fourcc(fourcc[0], fourcc[1], fourcc[2], fourcc[3]),
                           25.0, size);
    if (!writer.isOpened())
        return false;
    for (int i = 0; i < frames; ++i) {
        cv::Mat frame(size, CV_8UC3, cv::Scalar::all(first ? firstPartLevel(i) : kSecondPartLevel));
        if (first)
            frame.rowRange(0, kBandRows).setTo(cv::Scalar::all(255));
        writer.write(frame);
    }
    writer.release();
    return std::filesystem::file_size(path) > 0;
}

}  // namespace

int firstPartIndex(const cv::Mat& frame, cv::Size second) {
    constexpr int kLevelTolerance = 3;  // what the encoders leave of a flat gray
    // Storage is bottom-up, so the last row is the picture's top. The inside sample is therefore
    // the centre of a second-size area at the picture's top left, and (0, cols-1) is its bottom
    // right. Both samples read the green channel.
    const int inside = frame.at<cv::Vec3b>(frame.rows - 1 - second.height / 2, second.width / 2)[1];
    const int outside = frame.at<cv::Vec3b>(0, frame.cols - 1)[1];
    // This inverts 20 + 8·index by rounding. For example, an inside level of 61 gives 41/8 =
    // 5.125, so index 5 with level 60; the frame is accepted only if both samples lie within 3 of
    // 60.
    const int index = static_cast<int>(std::lround((inside - firstPartLevel(0)) / 8.0));
    if (index < 0 || std::abs(inside - firstPartLevel(index)) > kLevelTolerance ||
        std::abs(outside - firstPartLevel(index)) > kLevelTolerance)
        return -1;
    return index;
}

bool writeJoinedTs(const std::string& path, const char* fourcc, cv::Size first, int firstFrames,
                   cv::Size second, int secondFrames) {
    // Part b is written only if part a succeeded, because && stops early.
    const std::string a = path + ".a.ts", b = path + ".b.ts";
    const bool written = writePart(a, fourcc, first, firstFrames, true) &&
                         writePart(b, fourcc, second, secondFrames, false);
    // Appending the raw bytes is the whole join. The second part's packets simply follow the
    // first's.
    if (written) {
        std::ofstream out(path, std::ios::binary);
        std::ifstream inA(a, std::ios::binary), inB(b, std::ios::binary);
        out << inA.rdbuf() << inB.rdbuf();
        out.close();
    }
    // Both parts are deleted whether the join happened or not.
    std::filesystem::remove(a);
    std::filesystem::remove(b);
    // The size check comes after written, so it never runs on a path that was never created, where
    // file_size would throw.
    return written && std::filesystem::file_size(path) > 0;
}

// Returns an empty list if opening the file, reading stream info, finding a video stream or
// opening its decoder fails. The unique_ptr deleters close the contexts on every return path.
std::vector<cv::Size> decodedSizes(const std::string& path) {
    std::vector<cv::Size> sizes;
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0)
        return sizes;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> format(
        opened, [](AVFormatContext* c) { avformat_close_input(&c); });
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return sizes;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return sizes;
    const AVCodecParameters* par = format->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> context(
        avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
    if (!context || avcodec_parameters_to_context(context.get(), par) < 0 ||
        avcodec_open2(context.get(), codec, nullptr) < 0)
        return sizes;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes every frame the decoder has ready after a packet. Frames can lag behind packets, so
    // one packet may yield none or several.
    const auto drain = [&] {
        while (avcodec_receive_frame(context.get(), frame) >= 0) {
            sizes.emplace_back(frame->width, frame->height);
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format.get(), packet) >= 0) {
        // Packets from other streams are skipped. A packet the decoder refuses is dropped without
        // draining.
        if (packet->stream_index == index && avcodec_send_packet(context.get(), packet) >= 0)
            drain();
        av_packet_unref(packet);
    }
    // A null packet puts the decoder into flush mode. Without it, the frames it still holds back
    // at end of file would never be counted.
    avcodec_send_packet(context.get(), nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    return sizes;
}

}  // namespace sizechange
