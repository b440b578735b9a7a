#include "SizeChange.h"

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace {

// Frames after a change of size that must keep the new size for it to count.
constexpr int kConfirmingFrames = 2;

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct ParserCloser {
    void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// Reads the picture size from the headers in each packet. The parser knows it for some codecs
// (MPEG-1/2, H.264); for the others a decoder that skips every picture still reads the headers.
class HeaderReader {
  public:
    explicit HeaderReader(const AVCodecParameters* par)
        : parser_(av_parser_init(par->codec_id)), frame_(av_frame_alloc()) {
        if (parser_)
            parser_->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec)
            return;
        context_.reset(avcodec_alloc_context3(codec));
        if (!context_ || avcodec_parameters_to_context(context_.get(), par) < 0) {
            context_.reset();
            return;
        }
        context_->skip_frame = AVDISCARD_ALL;
        // What the probe's decoder (and the parser, which logs through it) has to say about
        // damaged pictures the capture says again when it decodes them: kept below every level
        // that is shown.
        context_->log_level_offset = AV_LOG_TRACE;
        if (avcodec_open2(context_.get(), codec, nullptr) < 0)
            context_.reset();
    }

    // The size the packet's headers give (or the last one given); empty when none is known.
    cv::Size read(AVPacket* packet) {
        if (parser_ && context_) {
            std::uint8_t* out = nullptr;
            int outSize = 0;
            av_parser_parse2(parser_.get(), context_.get(), &out, &outSize, packet->data,
                             packet->size, packet->pts, packet->dts, packet->pos);
            if (parser_->width > 0 && parser_->height > 0)
                return {parser_->width, parser_->height};
        }
        if (!context_ || !frame_)
            return {};
        if (avcodec_send_packet(context_.get(), packet) >= 0) {
            while (avcodec_receive_frame(context_.get(), frame_.get()) >= 0)
                av_frame_unref(frame_.get());
        }
        return {context_->width, context_->height};
    }

  private:
    std::unique_ptr<AVCodecParserContext, ParserCloser> parser_;
    std::unique_ptr<AVCodecContext, CodecFreer> context_;
    std::unique_ptr<AVFrame, FrameFreer> frame_;
};

}  // namespace

PictureSizeChange findPictureSizeChange(const std::string& path) {
    PictureSizeChange change;
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0)
        return change;
    std::unique_ptr<AVFormatContext, FormatCloser> format(opened);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return change;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return change;
    const AVStream* stream = format->streams[index];
    HeaderReader headers(stream->codecpar);
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    if (!packet)
        return change;
    // A size counts (as the first size, or as a change) once the frames after it keep it: a
    // damaged header gives one frame a size that the next ones do not have.
    cv::Size first;
    int firstRun = 0;
    PictureSizeChange candidate;
    int frames = 0;
    for (; av_read_frame(format.get(), packet.get()) >= 0; av_packet_unref(packet.get())) {
        if (packet->stream_index != index)
            continue;
        const int frame = frames++;
        const cv::Size size = headers.read(packet.get());
        if (size.empty())
            continue;
        if (change.from.empty()) {
            firstRun = size == first ? firstRun + 1 : 1;
            first = size;
            if (firstRun > kConfirmingFrames)
                change.from = first;
            continue;
        }
        if (size == change.from) {
            candidate = PictureSizeChange();
        } else if (!candidate.found() || size != candidate.to) {
            candidate = change;
            candidate.frame = frame;
            candidate.to = size;
            candidate.byte = packet->pos;
        } else if (frame - candidate.frame >= kConfirmingFrames) {
            return candidate;
        }
    }
    // A change in the last frames of the file stands without the frames to confirm it.
    if (candidate.found())
        return candidate;
    return change;
}

std::string sizeChangeNote(const PictureSizeChange& change) {
    if (!change.found())
        return std::string();
    auto text = [](cv::Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); };
    return "the picture size changes from " + text(change.from) + " to " + text(change.to) +
           " at frame " + std::to_string(change.frame) + "; the frames from there on are not read";
}
