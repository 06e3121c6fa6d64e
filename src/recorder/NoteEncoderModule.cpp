/*
 * Turns a run of 16-bit mono samples into an AAC track in an MPEG-4 file with FFmpeg, behind a C
 * function that reports failure by return code and text. encodeInto sets up the muxer, the encoder
 * and the track, then sends the samples one frame at a time, and drain moves the finished packets
 * into the file after each send. The FFmpeg objects belong to a single Output, so a Failure thrown
 * at any step releases whatever had been made by then. The entry point catches it and copies its
 * text to the caller.
 */
#include "recorder/NoteEncoderModule.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

namespace {

struct Failure
{
    std::string description;
};

// FFmpeg reports failure as a negative code; zero and positive results both pass, as
// avformat_write_header may return 1 on success.
void check(int code, const char *what)
{
    if (code < 0) {
        char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, buffer, sizeof buffer);
        throw Failure { std::string(what) + ": " + buffer };
    }
}

struct Output
{
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    bool opened = false;

    // The free functions accept null pointers, so an Output that was only partly filled can be
    // destroyed. The file is closed before the format context goes, because that context holds the
    // pointer to it.
    ~Output()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format) {
            if (opened)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

// Moves every packet the encoder has ready into the file.
void drain(Output &out, AVStream *stream)
{
    for (;;) {
        const int got = avcodec_receive_packet(out.codec, out.packet);
        // EAGAIN means the encoder wants more samples first, and EOF that it has been flushed and
        // holds nothing more. Both end the drain normally.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return;
        check(got, "encoding failed");
        // The encoder counts time in samples, but writing the header may have given the track
        // another time base, so the packet's times are converted.
        av_packet_rescale_ts(out.packet, out.codec->time_base, stream->time_base);
        out.packet->stream_index = stream->index;
        check(av_interleaved_write_frame(out.format, out.packet), "writing failed");
    }
}

void encodeInto(const std::int16_t *source, std::size_t total, int sampleRate, int bitRate, const char *path)
{
    Output out;
    // The iPod flavour of the MP4 muxer is the one FFmpeg picks for ".m4a" itself.
    check(avformat_alloc_output_context2(&out.format, nullptr, "ipod", path), "cannot open the file");

    const AVCodec *encoder = avcodec_find_encoder_by_name("aac");
    if (!encoder)
        throw Failure { "no AAC encoder" };
    AVStream *stream = avformat_new_stream(out.format, nullptr);
    if (!stream)
        throw Failure { "cannot add the audio track" };
    out.codec = avcodec_alloc_context3(encoder);
    if (!out.codec)
        throw Failure { "out of memory" };
    out.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    out.codec->sample_rate = sampleRate;
    out.codec->bit_rate = bitRate;
    // One tick is one sample, so a frame's pts is simply the index of its first sample.
    out.codec->time_base = AVRational { 1, sampleRate };
    av_channel_layout_default(&out.codec->ch_layout, 1);
    // MP4 keeps the codec's configuration in the file's header. The flag must be set before the
    // encoder opens, so that the configuration is there to copy into the track.
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER)
        out.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(out.codec, encoder, nullptr), "cannot open the encoder");
    check(avcodec_parameters_from_context(stream->codecpar, out.codec), "cannot set up the track");
    stream->time_base = out.codec->time_base;

    check(avio_open(&out.format->pb, out.format->url, AVIO_FLAG_WRITE), "cannot open the file");
    out.opened = true;
    check(avformat_write_header(out.format, nullptr), "cannot write the file");

    out.frame = av_frame_alloc();
    out.packet = av_packet_alloc();
    if (!out.frame || !out.packet)
        throw Failure { "out of memory" };
    const int frameSize = out.codec->frame_size > 0 ? out.codec->frame_size : 1024;
    out.frame->format = out.codec->sample_fmt;
    out.frame->sample_rate = out.codec->sample_rate;
    // Sizes the buffer allocated below; the loop later lowers nb_samples but never goes above
    // this.
    out.frame->nb_samples = frameSize;
    check(av_channel_layout_copy(&out.frame->ch_layout, &out.codec->ch_layout), "out of memory");
    check(av_frame_get_buffer(out.frame, 0), "out of memory");

    // One buffer for every frame: the encoder has copied the samples out by the time its
    // packets are drained, so making it writable again copies nothing.
    for (std::size_t at = 0; at < total; at += std::size_t(frameSize)) {
        // The last frame may be short: 2500 samples with a frame size of 1024 go out as 1024, 1024
        // and 452, at pts 0, 1024 and 2048.
        const int count = int(std::min<std::size_t>(std::size_t(frameSize), total - at));
        check(av_frame_make_writable(out.frame), "out of memory");
        out.frame->nb_samples = count;
        auto *target = reinterpret_cast<float *>(out.frame->data[0]);
        for (int i = 0; i < count; ++i)
            target[i] = float(source[at + i]) / 32768.f;
        out.frame->pts = std::int64_t(at);
        check(avcodec_send_frame(out.codec, out.frame), "encoding failed");
        drain(out, stream);
    }
    // A null frame tells the encoder that no more input comes, so the drain after it collects what
    // was held back. Both must happen before the trailer is written.
    check(avcodec_send_frame(out.codec, nullptr), "encoding failed");
    drain(out, stream);
    check(av_write_trailer(out.format), "cannot finish the file");
}

} // namespace

extern "C" __attribute__((visibility("default"))) int sayvo_note_encoder_encode_v1(
    const std::int16_t *samples, std::size_t count, int sampleRate, int bitRate, const char *path,
    char *error, std::size_t errorSize)
{
    // FFmpeg's own chatter (encoder statistics) stays out of the program's output.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    std::string failure;
    try {
        encodeInto(samples, count, sampleRate, bitRate, path);
        return 0;
    } catch (const Failure &f) {
        // Failure does not derive from std::exception, so it needs a handler of its own.
        failure = f.description;
    } catch (const std::exception &e) {
        failure = e.what();
    }
    // A text longer than the buffer is cut to fit; a caller that passes no buffer still gets the
    // return code.
    if (error && errorSize > 0)
        std::snprintf(error, errorSize, "%s", failure.c_str());
    return -1;
}
