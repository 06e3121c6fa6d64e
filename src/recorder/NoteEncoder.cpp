#include "recorder/NoteEncoder.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

namespace {

QString avText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

void check(int code, const char *what)
{
    if (code < 0)
        throw NoteEncoder::Error(QStringLiteral("%1: %2").arg(QLatin1String(what), avText(code)));
}

struct Output
{
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    bool opened = false;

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
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return;
        check(got, "encoding failed");
        av_packet_rescale_ts(out.packet, out.codec->time_base, stream->time_base);
        out.packet->stream_index = stream->index;
        check(av_interleaved_write_frame(out.format, out.packet), "writing failed");
    }
}

void encodeInto(const QList<qint16> &samples, const QByteArray &path)
{
    Output out;
    // The iPod flavour of the MP4 muxer is the one FFmpeg picks for ".m4a" itself.
    check(avformat_alloc_output_context2(&out.format, nullptr, "ipod", path.constData()),
        "cannot open the file");

    const AVCodec *encoder = avcodec_find_encoder_by_name("aac");
    if (!encoder)
        throw NoteEncoder::Error(QStringLiteral("no AAC encoder"));
    AVStream *stream = avformat_new_stream(out.format, nullptr);
    if (!stream)
        throw NoteEncoder::Error(QStringLiteral("cannot add the audio track"));
    out.codec = avcodec_alloc_context3(encoder);
    if (!out.codec)
        throw NoteEncoder::Error(QStringLiteral("out of memory"));
    out.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    out.codec->sample_rate = NoteEncoder::sampleRate;
    out.codec->bit_rate = NoteEncoder::bitRate;
    out.codec->time_base = AVRational { 1, NoteEncoder::sampleRate };
    av_channel_layout_default(&out.codec->ch_layout, 1);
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
        throw NoteEncoder::Error(QStringLiteral("out of memory"));
    const int frameSize = out.codec->frame_size > 0 ? out.codec->frame_size : 1024;
    out.frame->format = out.codec->sample_fmt;
    out.frame->sample_rate = out.codec->sample_rate;
    out.frame->nb_samples = frameSize;
    check(av_channel_layout_copy(&out.frame->ch_layout, &out.codec->ch_layout), "out of memory");
    check(av_frame_get_buffer(out.frame, 0), "out of memory");

    // One buffer for every frame: the encoder has copied the samples out by the time its
    // packets are drained, so making it writable again copies nothing.
    const qint16 *source = samples.constData();
    const qsizetype total = samples.size();
    for (qsizetype at = 0; at < total; at += frameSize) {
        const int count = int(std::min<qsizetype>(frameSize, total - at));
        check(av_frame_make_writable(out.frame), "out of memory");
        out.frame->nb_samples = count;
        auto *target = reinterpret_cast<float *>(out.frame->data[0]);
        for (int i = 0; i < count; ++i)
            target[i] = float(source[at + i]) / 32768.f;
        out.frame->pts = at;
        check(avcodec_send_frame(out.codec, out.frame), "encoding failed");
        drain(out, stream);
    }
    check(avcodec_send_frame(out.codec, nullptr), "encoding failed");
    drain(out, stream);
    check(av_write_trailer(out.format), "cannot finish the file");
}

} // namespace

QString NoteEncoder::temporaryPath(const QString &destination)
{
    return destination + QStringLiteral(".part.m4a");
}

void NoteEncoder::encode(const QList<qint16> &samples, const QString &destination)
{
    // FFmpeg's own chatter (encoder statistics) stays out of the program's output.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    Q_UNUSED(quiet);
    const QString temporary = temporaryPath(destination);
    QFile::remove(temporary);
    // Recorded voice is for the user alone: the file exists, private, before the encoder
    // opens it (which keeps an existing file's permissions).
    {
        QFile made(temporary);
        if (!made.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw NoteEncoder::Error(made.errorString());
    }
    try {
        encodeInto(samples, QFile::encodeName(temporary));
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
    // rename() replaces an existing file in one step, so the destination is never partial.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(destination).constData())
        != 0) {
        const int error = errno;
        QFile::remove(temporary);
        throw NoteEncoder::Error(QStringLiteral("cannot move the converted file into place: %1")
                                     .arg(QString::fromLocal8Bit(std::strerror(error))));
    }
}
