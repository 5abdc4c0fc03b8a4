/*
 * Decodes one audio or video stream of a file with FFmpeg and hands it out as interleaved 16-bit
 * PCM or as RGB pictures. open picks the stream and sets up its decoder; from then on both kinds
 * pull from decodeFrame. Audio goes through fillAudio into m_audio, which readAudio and
 * readAudioChunk drain; video comes out of readPicture, with convertPicture as a separate step.
 * rewind seeks back or reopens the file and keeps the output settings. Refused packets are skipped
 * and counted, and a read error or an undecodable ending is reported only after the frames before
 * it.
 */
#include "platform/media/mediasource.h"

#include <algorithm>
#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

// Refused packets in a row, up to the end of a stream, that make it count as
// undecodable for good. A file cut short loses one packet at most: its last,
// partial one.
constexpr int kUndecodableTail = 8;

// Samples of silence converted at a time where skipped audio is made up.
constexpr int kSilenceBlock = 4096;

MediaKind kindOf(const AVStream* stream)
{
    switch (stream->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        return MediaKind::Audio;
    case AVMEDIA_TYPE_VIDEO:
        // Cover art travels as a one-picture video stream: not the movie.
        if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0)
            return MediaKind::Other;
        return MediaKind::Video;
    default:
        return MediaKind::Other;
    }
}

bool isUnavailable(const MediaSource::Options& options, const char* codecName)
{
    for (const std::string& name : options.unavailableDecoders) {
        if (name == codecName)
            return true;
    }
    return false;
}

AVPixelFormat pixelFormatOf(PictureLayout layout)
{
    // Both 24-bit layouts share one pixel format; convertPicture makes the row order itself.
    return layout == PictureLayout::Argb32 ? AV_PIX_FMT_ARGB : AV_PIX_FMT_BGR24;
}

// Full range for the JPEG-style formats and for frames that say so.
int sourceRange(const AVFrame* frame)
{
    switch (frame->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return 1;
    default:
        return frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    }
}

} // namespace

MediaSource::MediaSource() = default;

MediaSource::~MediaSource()
{
    close();
}

// Starts from a closed state, then sets the default output: audio keeps the source's channels and
// rate, video its own size as top-down BGR24. When openFile fails, the file and decoder are
// released, but m_streams and m_info stay as openFile left them.
int MediaSource::open(const std::string& utf8Path, MediaKind kind, int ordinal, const Options& options)
{
    close();
    if (kind == MediaKind::Other || ordinal < 0)
        return kMediaErrorArgument;
    m_path = utf8Path;
    m_kind = kind;
    m_ordinal = ordinal;
    m_options = options;
    m_firstTimestampKnown = false;
    m_damaged = 0;
    int result = openFile();
    if (result != kMediaOk) {
        closeFile(true);
        return result;
    }
    if (kind == MediaKind::Audio) {
        m_outChannels = m_info.channels;
        m_outRate = m_info.sampleRate;
        m_outMask = 0;
        m_discrete = false;
    } else {
        m_layout = PictureLayout::Bgr24TopDown;
        m_outWidth = m_info.width;
        m_outHeight = m_info.height;
    }
    return kMediaOk;
}

int MediaSource::openFile()
{
    if (avformat_open_input(&m_format, m_path.c_str(), nullptr, nullptr) < 0) {
        m_format = nullptr;
        return kMediaErrorOpen;
    }
    if (avformat_find_stream_info(m_format, nullptr) < 0)
        return kMediaErrorOpen;

    // The container counts in microseconds, so 2500000 becomes 2.5 seconds; an unknown duration
    // becomes 0.
    m_fileDuration = m_format->duration != AV_NOPTS_VALUE ? m_format->duration / double(AV_TIME_BASE) : 0.0;
    m_streams.clear();
    int audioCount = 0;
    int videoCount = 0;
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        AVStream* stream = m_format->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        MediaStreamInfo info;
        info.index = int(i);
        info.kind = kindOf(stream);
        // Ordinals count within a kind: in a file with video, audio, audio, the last stream has
        // index 2 and ordinal 1.
        if (info.kind == MediaKind::Audio)
            info.ordinal = audioCount++;
        else if (info.kind == MediaKind::Video)
            info.ordinal = videoCount++;
        info.codecId = par->codec_id;
        info.codecName = avcodec_get_name(par->codec_id);
        info.hasDecoder =
            avcodec_find_decoder(par->codec_id) != nullptr && !isUnavailable(m_options, info.codecName.c_str());
        info.timeBaseNum = stream->time_base.num;
        info.timeBaseDen = stream->time_base.den;
        // A stream that does not state its own duration borrows the container's.
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            info.duration = stream->duration * av_q2d(stream->time_base);
        else
            info.duration = m_fileDuration;
        if (info.kind == MediaKind::Video) {
            info.width = par->width;
            info.height = par->height;
            AVRational aspect = av_guess_sample_aspect_ratio(m_format, stream, nullptr);
            if (aspect.num > 0 && aspect.den > 0) {
                info.aspectNum = aspect.num;
                info.aspectDen = aspect.den;
            }
            AVRational rate = av_guess_frame_rate(m_format, stream, nullptr);
            if (rate.num > 0 && rate.den > 0) {
                info.frameRateNum = rate.num;
                info.frameRateDen = rate.den;
                info.frameRate = av_q2d(rate);
            }
        } else if (info.kind == MediaKind::Audio) {
            info.channels = par->ch_layout.nb_channels;
            info.sampleRate = par->sample_rate;
            // The mask member of the layout's union has a meaning only in native order, so it is
            // not read for other layouts.
            if (par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
                info.channelMask = par->ch_layout.u.mask;
            const char* formatName = av_get_sample_fmt_name(AVSampleFormat(par->format));
            info.sampleFormat = formatName != nullptr ? formatName : "";
            info.bitsPerSample = av_get_bits_per_sample(par->codec_id);
        }
        m_streams.push_back(info);
    }

    const MediaStreamInfo* chosen = nullptr;
    for (const MediaStreamInfo& info : m_streams) {
        if (info.kind == m_kind && info.ordinal == m_ordinal) {
            chosen = &info;
            break;
        }
    }
    if (chosen == nullptr)
        return kMediaErrorNoStream;
    // Copied before the decoder checks, so m_info describes the chosen stream even when one of
    // them fails.
    m_info = *chosen;
    m_streamIndex = chosen->index;
    AVStream* stream = m_format->streams[m_streamIndex];
    if (!chosen->hasDecoder)
        return kMediaErrorNoDecoder;
    if (m_kind == MediaKind::Audio && (m_info.channels <= 0 || m_info.sampleRate <= 0))
        return kMediaErrorNoDecoder;
    if (m_kind == MediaKind::Video && (m_info.width <= 0 || m_info.height <= 0))
        return kMediaErrorNoDecoder;

    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    m_codec = avcodec_alloc_context3(decoder);
    if (m_codec == nullptr)
        return kMediaErrorMemory;
    if (avcodec_parameters_to_context(m_codec, stream->codecpar) < 0)
        return kMediaErrorNoDecoder;
    // The decoder has no other way to know the unit of the packets' timestamps, which it needs
    // when it adjusts times for trimmed samples.
    m_codec->pkt_timebase = stream->time_base;
    if (m_kind == MediaKind::Video) {
        m_codec->thread_count = 0; // as many as the machine has
        // Frame threading delays the output by several pictures, which is why decodeFrame has to
        // drain the decoder at the end.
        m_codec->thread_type = FF_THREAD_FRAME;
    } else {
        m_codec->thread_count = 1;
    }
    if (avcodec_open2(m_codec, decoder, nullptr) < 0)
        return kMediaErrorNoDecoder;

    // Only the chosen stream's packets are read.
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        if (int(i) != m_streamIndex)
            m_format->streams[i]->discard = AVDISCARD_ALL;
    }

    // These are still allocated when reopen comes through here, and are then used again.
    if (m_packet == nullptr)
        m_packet = av_packet_alloc();
    if (m_frame == nullptr)
        m_frame = av_frame_alloc();
    if (m_packet == nullptr || m_frame == nullptr)
        return kMediaErrorMemory;

    m_tickSeconds = av_q2d(stream->time_base);
    // The origin is the timestamp, in stream ticks, that counts as time zero. With
    // timesFromStreamStart it is the stream's own start; otherwise it is the container's, so a
    // stream that begins later than the others keeps its offset. A container start of 1.4 s is
    // 126000 ticks in a 1/90000 time base.
    m_origin = 0;
    if (m_options.timesFromStreamStart) {
        if (stream->start_time != AV_NOPTS_VALUE)
            m_origin = stream->start_time;
    } else if (m_format->start_time != AV_NOPTS_VALUE) {
        m_origin = av_rescale_q(m_format->start_time, AV_TIME_BASE_Q, stream->time_base);
    }
    m_frameTicks = 1;
    if (m_kind == MediaKind::Video && m_info.frameRateNum > 0) {
        // One frame in stream ticks: 3600 at 25 frames a second with a 1/90000 time base. At least
        // 1, because stampPicture adds it to move a repeated time forward.
        AVRational frame = {m_info.frameRateDen, m_info.frameRateNum};
        m_frameTicks = std::max<int64_t>(1, av_rescale_q(1, frame, stream->time_base));
    }
    resetDecoding();
    return kMediaOk;
}

void MediaSource::close()
{
    closeFile(true);
    m_streams.clear();
    m_info = MediaStreamInfo();
    m_fileDuration = 0.0;
    // The scaler depends on picture formats and not on the file, so closeFile leaves it alone and
    // it survives a reopen.
    sws_freeContext(m_sws);
    m_sws = nullptr;
    m_outChannels = 0;
    m_outRate = 0;
    m_outWidth = 0;
    m_outHeight = 0;
}

// Lets go of the file, the decoder and the resampler, also after an open that failed half way,
// since the FFmpeg free calls accept null. With freeBuffers false the packet and frame are emptied
// but stay allocated for the next openFile.
void MediaSource::closeFile(bool freeBuffers)
{
    swr_free(&m_swr);
    m_frameHeld = false;
    m_silenceOwed = 0;
    if (freeBuffers) {
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
    } else {
        if (m_frame != nullptr)
            av_frame_unref(m_frame);
        if (m_packet != nullptr)
            av_packet_unref(m_packet);
    }
    avcodec_free_context(&m_codec);
    if (m_format != nullptr)
        avformat_close_input(&m_format);
    m_format = nullptr;
    m_streamIndex = -1;
}

// Puts the state of one pass through the stream back to its start, for openFile and for a
// successful seek. m_firstTimestamp and m_damaged are left out on purpose: the first is what a
// rewind is checked against, the second counts over all passes since open.
void MediaSource::resetDecoding()
{
    m_consumed = false;
    m_inputEnded = false;
    m_decoderEnded = false;
    m_readError = 0;
    m_refusedRun = 0;
    m_gapRun = 0;
    m_decodedAny = false;
    m_checkRewind = false;
    m_havePts = false;
    m_lastPts = 0;
    // The resampler keeps samples of its past input, which would otherwise be heard at the start
    // of the next pass.
    swr_free(&m_swr);
    m_swrFormat = -1;
    m_resamplerFlushed = false;
    m_audioFrames = 0;
    m_audioPos = 0;
    m_audioOriginSet = false;
    m_audioOrigin = 0.0;
    m_audioFramesOut = 0;
    releaseHeldFrame();
    m_haveAudioEnd = false;
    m_audioEnd = 0;
    m_silenceFrames = 0;
}

int MediaSource::rewind()
{
    if (m_format == nullptr)
        return kMediaErrorState;
    // A stream that has not been read yet is already at its start, so a second rewind in a row
    // costs nothing.
    if (!m_consumed)
        return kMediaOk;
    AVStream* stream = m_format->streams[m_streamIndex];
    int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // The bounds allow a landing at or before the start, but not after it. Without a known first
    // timestamp the landing could not be checked, so the file is reopened instead.
    if (m_firstTimestampKnown && avformat_seek_file(m_format, m_streamIndex, INT64_MIN, start, start, 0) >= 0) {
        // Drops the frames still buffered from the old position and ends any draining, so the
        // decoder accepts packets again.
        avcodec_flush_buffers(m_codec);
        resetDecoding();
        // The first frame decoded after the seek must be the first of the
        // stream; decodeFrame checks it.
        m_checkRewind = true;
        return kMediaOk;
    }
    return reopen();
}

// Opens the file again from scratch, keeping the output settings.
int MediaSource::reopen()
{
    // decodeFrame can call this while the frame it was given is m_frame itself. The frame must
    // therefore be emptied and not freed, or the loop there would go on with a dangling pointer.
    closeFile(false);
    int result = openFile();
    if (result != kMediaOk) {
        // This does free m_frame, so decodeFrame has to return the error at once without touching
        // its frame again.
        closeFile(true);
        return result;
    }
    return kMediaOk;
}

// The next frame of the selected stream in presentation order. After the
// input ends the decoder is drained, so frames held back by frame threading
// still come out; a read error is reported only after that.
int MediaSource::decodeFrame(AVFrame* frame)
{
    if (m_codec == nullptr)
        return kMediaErrorState;
    for (;;) {
        // Tested first, so further calls after the end give the same answer without asking the
        // drained decoder or reading the file.
        if (m_decoderEnded) {
            // reopen clears m_checkRewind along with m_decoderEnded, so this happens at most once
            // for each rewind, and a stream that gives no frames cannot loop here.
            if (m_checkRewind) {
                // The seek went past everything: start again from a fresh open.
                int result = reopen();
                if (result != kMediaOk)
                    return result;
                continue;
            }
            return m_readError != 0 || undecodableToTheEnd() ? kMediaErrorDecode : kMediaEnd;
        }
        // Finished frames are taken out before a new packet goes in. The read below is reached
        // only when the decoder asks for input, so it has room for the packet.
        int ret = avcodec_receive_frame(m_codec, frame);
        if (ret >= 0) {
            if (m_checkRewind) {
                m_checkRewind = false;
                if (frame->best_effort_timestamp != m_firstTimestamp) {
                    // The seek landed somewhere else (some formats seek only
                    // roughly): reopen instead.
                    av_frame_unref(frame);
                    int result = reopen();
                    if (result != kMediaOk)
                        return result;
                    continue;
                }
            } else if (!m_firstTimestampKnown) {
                m_firstTimestamp = frame->best_effort_timestamp;
                m_firstTimestampKnown = true;
            }
            m_consumed = true;
            m_decodedAny = true;
            // Remembers how many refusals came directly before this frame, from which skippedAudio
            // sizes the silence. The run itself starts again at zero, so refusals with good frames
            // between them do not add up to an undecodable ending.
            m_gapRun = m_refusedRun;
            m_refusedRun = 0;
            return kMediaOk;
        }
        // Once the input has ended no packet can follow, so a decoder that still asks for one is
        // finished too.
        if (ret == AVERROR_EOF || (ret == AVERROR(EAGAIN) && m_inputEnded)) {
            m_decoderEnded = true;
            continue;
        }
        if (ret != AVERROR(EAGAIN)) {
            damaged(ret);
            continue;
        }
        ret = av_read_frame(m_format, m_packet);
        if (ret == AVERROR(EAGAIN))
            continue;
        if (ret < 0) {
            // A failing read can look like a plain end of file, so the error kept by the I/O
            // context is consulted as well.
            if (ret != AVERROR_EOF || (m_format->pb != nullptr && m_format->pb->error < 0))
                m_readError = ret;
            endInput();
            continue;
        }
        m_consumed = true;
        // The discard setting is a request to the demuxer; packets of other streams that arrive
        // all the same are dropped here.
        if (m_packet->stream_index != m_streamIndex) {
            av_packet_unref(m_packet);
            continue;
        }
        ret = avcodec_send_packet(m_codec, m_packet);
        // The decoder takes its own reference to the data, so the packet is emptied whether it was
        // accepted or refused.
        av_packet_unref(m_packet);
        if (ret < 0 && ret != AVERROR(EAGAIN))
            damaged(ret);
    }
}

// The decoder refused a packet or a frame: skipped, and decoding goes on
// (a decoder out of memory ends the stream instead).
void MediaSource::damaged(int error)
{
    ++m_damaged;
    ++m_refusedRun;
    if (error == AVERROR(ENOMEM)) {
        if (m_readError == 0)
            m_readError = error;
        // Ending the input rather than returning lets frames already inside the decoder come out
        // before the error is reported.
        endInput();
    }
}

// At the end: whether the decoder refused everything since its last frame
// (or gave none at all) — more than a cut file's last packet.
bool MediaSource::undecodableToTheEnd() const
{
    // After good frames, one refused packet at the tail is still a normal end, while eight in a
    // row are an error. If no frame ever came out, a single refusal is enough.
    return m_refusedRun >= kUndecodableTail || (!m_decodedAny && m_refusedRun > 0);
}

void MediaSource::endInput()
{
    // The null packet switches the decoder to draining. damaged can arrive here after the input
    // has already ended, so the flag keeps it to one.
    if (!m_inputEnded) {
        avcodec_send_packet(m_codec, nullptr);
        m_inputEnded = true;
    }
}

// --- Audio ---------------------------------------------------------------

int MediaSource::setAudioOutput(int channels, int sampleRate, uint64_t channelMask, bool discrete)
{
    if (m_format == nullptr || m_kind != MediaKind::Audio)
        return kMediaErrorState;
    if (channels < 1 || channels > 16 || sampleRate < 1000 || sampleRate > 768000)
        return kMediaErrorArgument;
    // The mask must name as many speakers as there are channels: 0x3 fits two channels, not six.
    // Zero leaves the choice to FFmpeg's default layout for the channel count.
    if (channelMask != 0 && av_popcount64(channelMask) != channels)
        return kMediaErrorArgument;
    // Asking for the current format again must not drop audio that is already converted and
    // waiting.
    if (channels == m_outChannels && sampleRate == m_outRate && channelMask == m_outMask && discrete == m_discrete)
        return kMediaOk;
    m_outChannels = channels;
    m_outRate = sampleRate;
    m_outMask = channelMask;
    m_discrete = discrete;
    // Audio converted for the old format is dropped; the next block is
    // converted afresh.
    swr_free(&m_swr);
    m_swrFormat = -1;
    m_audioFrames = 0;
    m_audioPos = 0;
    return kMediaOk;
}

// Reuses the resampler while the frame's format, rate and layout match those it was built for.
// Only the input side is compared, because setAudioOutput frees m_swr when the output changes.
int MediaSource::prepareResampler(const AVFrame* frame)
{
    uint64_t inMask = frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : 0;
    if (m_swr != nullptr && frame->format == m_swrFormat && frame->sample_rate == m_swrRate &&
        frame->ch_layout.nb_channels == m_swrLayoutChannels && inMask == m_swrLayoutMask)
        return kMediaOk;

    swr_free(&m_swr);
    AVChannelLayout in = {};
    // A source without a native mask is taken to have the default layout for its channel count, so
    // six channels are read as 5.1.
    if (inMask != 0)
        av_channel_layout_from_mask(&in, inMask);
    else
        av_channel_layout_default(&in, frame->ch_layout.nb_channels);
    AVChannelLayout out = {};
    if (m_outMask != 0)
        av_channel_layout_from_mask(&out, m_outMask);
    else
        av_channel_layout_default(&out, m_outChannels);

    int ret = swr_alloc_set_opts2(&m_swr, &out, AV_SAMPLE_FMT_S16, m_outRate, &in, AVSampleFormat(frame->format),
                                  frame->sample_rate, 0, nullptr);
    // Discrete output copies channel c to channel c without mixing. Counted from zero, stereo into
    // four channels leaves 2 and 3 silent, and six into two drops 2 to 5. Rows of the matrix are
    // outputs and columns are inputs; it has to be set before swr_init.
    if (ret >= 0 && m_discrete) {
        int inChannels = in.nb_channels;
        std::vector<double> matrix(size_t(m_outChannels) * size_t(inChannels), 0.0);
        for (int c = 0; c < std::min(m_outChannels, inChannels); ++c)
            matrix[size_t(c) * size_t(inChannels) + size_t(c)] = 1.0;
        ret = swr_set_matrix(m_swr, matrix.data(), inChannels);
    }
    if (ret >= 0)
        ret = swr_init(m_swr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (ret < 0) {
        // A resampler left here half set up could pass the reuse test above on a later call.
        swr_free(&m_swr);
        return kMediaErrorNoDecoder;
    }
    m_swrFormat = frame->format;
    m_swrRate = frame->sample_rate;
    m_swrLayoutChannels = frame->ch_layout.nb_channels;
    m_swrLayoutMask = inMask;
    return kMediaOk;
}

// After skipped packets: how much silence (samples at the frame's rate) the
// time they covered takes, from where the last block ended to where this one
// starts, so the audio after the damage stays at its time. Never more than a
// second for each packet skipped.
int64_t MediaSource::skippedAudio(const AVFrame* frame)
{
    const AVRational timeBase = m_format->streams[m_streamIndex]->time_base;
    const AVRational sampleBase = {1, frame->sample_rate};
    const int64_t ts = frame->best_effort_timestamp;
    const int skipped = m_gapRun;
    // The count belongs to this frame alone; clearing it keeps the next frame from being charged
    // for the same gap.
    m_gapRun = 0;
    if (ts == AV_NOPTS_VALUE) {
        // Without a timestamp the end of this block is unknown, so the next block has nothing to
        // be measured against.
        m_haveAudioEnd = false;
        return 0;
    }
    int64_t missing = 0;
    if (skipped > 0 && m_haveAudioEnd && ts > m_audioEnd) {
        // At 48000 Hz with a 1/48000 time base, a block that ended at 10240 followed by one at
        // 13312 leaves 3072 samples missing. With three packets skipped the limit is 144000, and
        // gaps of up to 48 samples are ignored.
        missing = av_rescale_q(ts - m_audioEnd, timeBase, sampleBase);
        missing = std::min<int64_t>(missing, int64_t(skipped) * frame->sample_rate);
        // Less than a millisecond is the rounding of timestamps, not a gap.
        if (missing <= frame->sample_rate / 1000)
            missing = 0;
    }
    // Worked out from this frame's own timestamp and not added up from block to block, so rounding
    // does not accumulate.
    m_audioEnd = ts + av_rescale_q(frame->nb_samples, sampleBase, timeBase);
    m_haveAudioEnd = true;
    return missing;
}

// Converts count samples (at most kSilenceBlock) of silence in the held
// frame's format into m_audio: the number of frames out, or negative.
int MediaSource::convertSilence(int count)
{
    // The silence passes through the resampler in the same input format as the real audio, so it
    // joins the blocks around it without resetting the filter.
    const AVFrame* frame = m_frame;
    const int channels = frame->ch_layout.nb_channels;
    const AVSampleFormat format = AVSampleFormat(frame->format);
    int lineSize = 0;
    const int bytes = av_samples_get_buffer_size(&lineSize, channels, count, format, 1);
    if (bytes < 0)
        return bytes;
    if (m_silence.size() < size_t(bytes))
        m_silence.resize(size_t(bytes));
    // Planar formats need one pointer for each channel; packed formats use only the first.
    std::vector<uint8_t*> planes(size_t(std::max(1, channels)), nullptr);
    if (av_samples_fill_arrays(planes.data(), &lineSize, m_silence.data(), channels, count, format, 1) < 0)
        return -1;
    // Silence is not zero bytes in every format: unsigned 8-bit samples rest at 128.
    av_samples_set_silence(planes.data(), 0, count, channels, format);
    // An upper bound that also covers input the resampler still holds from earlier calls.
    const int capacity = swr_get_out_samples(m_swr, count);
    if (capacity < 0)
        return capacity;
    const size_t frameBytes = size_t(m_outChannels) * 2;
    if (m_audio.size() < size_t(capacity) * frameBytes)
        m_audio.resize(size_t(capacity) * frameBytes);
    uint8_t* out[1] = {m_audio.data()};
    return swr_convert(m_swr, out, capacity, const_cast<const uint8_t**>(planes.data()), count);
}

// Converts the next decoded block (or the silence owed before it, or, at the
// end, what the resampler still holds) into m_audio.
int MediaSource::fillAudio()
{
    // On success m_audio holds at least one new frame and the read position is back at its start,
    // so callers must have used up the old contents first. A decoded frame stays in m_frame across
    // calls while silence is owed before it.
    const size_t frameBytes = size_t(m_outChannels) * 2;
    for (;;) {
        int result = kMediaOk;
        if (!m_frameHeld) {
            result = decodeFrame(m_frame);
            if (result == kMediaOk) {
                if (m_frame->nb_samples <= 0 || m_frame->sample_rate <= 0) {
                    av_frame_unref(m_frame);
                    continue;
                }
                // The first block fixes the start time of the pass. Reported times then follow
                // from the number of frames handed out, and later timestamps serve only to measure
                // gaps.
                if (!m_audioOriginSet) {
                    int64_t ts = m_frame->best_effort_timestamp;
                    m_audioOrigin = ts != AV_NOPTS_VALUE ? std::max(0.0, (ts - m_origin) * m_tickSeconds) : 0.0;
                    m_audioOriginSet = true;
                }
                m_silenceOwed = skippedAudio(m_frame);
                m_frameHeld = true;
            }
        }
        if (m_frameHeld) {
            // The output may have changed since the frame was decoded.
            result = prepareResampler(m_frame);
            if (result != kMediaOk) {
                releaseHeldFrame();
                return result;
            }
            int converted;
            // 10000 samples owed go out in blocks of 4096, 4096 and 1808; the held frame is
            // converted once nothing is owed.
            if (m_silenceOwed > 0) {
                const int count = int(std::min<int64_t>(m_silenceOwed, kSilenceBlock));
                m_silenceOwed -= count;
                converted = convertSilence(count);
                if (converted > 0)
                    m_silenceFrames += converted;
            } else {
                int capacity = swr_get_out_samples(m_swr, m_frame->nb_samples);
                if (capacity < 0) {
                    releaseHeldFrame();
                    return kMediaErrorNoDecoder;
                }
                if (m_audio.size() < size_t(capacity) * frameBytes)
                    m_audio.resize(size_t(capacity) * frameBytes);
                uint8_t* out[1] = {m_audio.data()};
                converted = swr_convert(m_swr, out, capacity, const_cast<const uint8_t**>(m_frame->extended_data),
                                        m_frame->nb_samples);
                // The resampler keeps whatever input it could not turn into output yet, so the
                // frame's buffer can go back now.
                releaseHeldFrame();
            }
            if (converted < 0) {
                releaseHeldFrame();
                return kMediaErrorDecode;
            }
            // A short block can vanish entirely into the resampler's filter. Zero frames is not
            // the end, so the loop moves on to the next block.
            if (converted == 0)
                continue;
            m_audioFrames = converted;
            m_audioPos = 0;
            return kMediaOk;
        }
        // The end (or a read error): what the resampler holds comes out first.
        if (m_swr != nullptr && !m_resamplerFlushed) {
            int capacity = swr_get_out_samples(m_swr, 0);
            if (capacity > 0) {
                if (m_audio.size() < size_t(capacity) * frameBytes)
                    m_audio.resize(size_t(capacity) * frameBytes);
                uint8_t* out[1] = {m_audio.data()};
                // Null input asks the resampler for its remaining tail.
                int converted = swr_convert(m_swr, out, capacity, nullptr, 0);
                if (converted > 0) {
                    m_audioFrames = converted;
                    m_audioPos = 0;
                    return kMediaOk;
                }
            }
            // Set only when the tail has run dry, so a tail that takes several calls comes out
            // whole, and later calls go straight to the end or error held in result.
            m_resamplerFlushed = true;
        }
        return result;
    }
}

void MediaSource::releaseHeldFrame()
{
    if (m_frameHeld && m_frame != nullptr)
        av_frame_unref(m_frame);
    m_frameHeld = false;
    m_silenceOwed = 0;
}

// Lends all of the waiting audio without copying it. The pointer leads into m_audio, so it holds
// only until that buffer is filled again or the source changes.
int MediaSource::readAudioChunk(const uint8_t** data, int* frames, double* seconds)
{
    if (data == nullptr || frames == nullptr)
        return kMediaErrorArgument;
    *data = nullptr;
    *frames = 0;
    if (m_format == nullptr || m_kind != MediaKind::Audio)
        return kMediaErrorState;
    if (m_audioPos >= m_audioFrames) {
        int result = fillAudio();
        if (result != kMediaOk)
            return result;
    }
    int count = m_audioFrames - m_audioPos;
    *data = m_audio.data() + size_t(m_audioPos) * size_t(m_outChannels) * 2;
    *frames = count;
    // With an origin of 0.5 s and 22050 frames already handed out at 44100 Hz, the chunk starts at
    // 1.0 s.
    if (seconds != nullptr)
        *seconds = m_audioOrigin + double(m_audioFramesOut) / m_outRate;
    m_audioPos = m_audioFrames;
    m_audioFramesOut += count;
    return kMediaOk;
}

int MediaSource::readAudio(uint8_t* dst, int maxFrames, int* frames, double* seconds)
{
    if (frames == nullptr || maxFrames < 0 || (dst == nullptr && maxFrames > 0))
        return kMediaErrorArgument;
    *frames = 0;
    if (m_format == nullptr || m_kind != MediaKind::Audio)
        return kMediaErrorState;
    const size_t frameBytes = size_t(m_outChannels) * 2;
    int result = kMediaOk;
    // Joins as many converted blocks as the request needs. A request for zero frames skips the
    // loop and answers kMediaOk with the current time.
    while (*frames < maxFrames) {
        if (m_audioPos >= m_audioFrames) {
            result = fillAudio();
            if (result != kMediaOk)
                break;
        }
        // Taken after fillAudio, because the first call to it is what sets m_audioOrigin.
        if (*frames == 0 && seconds != nullptr)
            *seconds = m_audioOrigin + double(m_audioFramesOut) / m_outRate;
        int count = std::min(maxFrames - *frames, m_audioFrames - m_audioPos);
        std::memcpy(dst + size_t(*frames) * frameBytes, m_audio.data() + size_t(m_audioPos) * frameBytes,
                    size_t(count) * frameBytes);
        m_audioPos += count;
        *frames += count;
        m_audioFramesOut += count;
    }
    if (*frames > 0)
        return kMediaOk; // an error or the end shows on the next call
    if (seconds != nullptr)
        *seconds = m_audioOrigin + double(m_audioFramesOut) / std::max(1, m_outRate);
    return result;
}

// Makes sure converted audio is waiting, or reports the end or the error, without moving the read
// position: the next read starts with the same frames.
int MediaSource::peekAudio()
{
    if (m_format == nullptr || m_kind != MediaKind::Audio)
        return kMediaErrorState;
    if (m_audioPos < m_audioFrames)
        return kMediaOk;
    return fillAudio();
}

// --- Video ---------------------------------------------------------------

int MediaSource::minimumRowBytes(PictureLayout layout, int width)
{
    if (width <= 0)
        return 0;
    if (layout == PictureLayout::Argb32)
        return width * 4;
    // Rows of 24-bit pixels are padded to a multiple of four bytes: 5 pixels take 15 bytes and
    // give a row of 16.
    return (width * 3 + 3) & ~3;
}

int MediaSource::setPictureOutput(PictureLayout layout, int width, int height)
{
    if (m_format == nullptr || m_kind != MediaKind::Video)
        return kMediaErrorState;
    // The upper limit also keeps the row arithmetic far inside an int: 16384 pixels are at most
    // 65536 bytes.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return kMediaErrorArgument;
    // Nothing is rebuilt here. convertPicture reads these values on each call, so a change also
    // applies to pictures read before it.
    m_layout = layout;
    m_outWidth = width;
    m_outHeight = height;
    return kMediaOk;
}

void MediaSource::stampPicture(MediaPicture& picture)
{
    int64_t ts = picture.m_frame->best_effort_timestamp;
    int64_t pts;
    // With an origin of 0 and 3600 ticks a frame, the timestamps 0, none, 3600 become 0, 3600,
    // 7200: the missing one is filled in, and the one that then repeats is moved on.
    if (ts == AV_NOPTS_VALUE)
        pts = m_havePts ? m_lastPts + m_frameTicks : 0;
    else
        pts = std::max<int64_t>(0, ts - m_origin);
    // Each picture is a moment of its own: a repeated or backward time is
    // moved on by a frame's duration.
    if (m_havePts && pts <= m_lastPts)
        pts = m_lastPts + m_frameTicks;
    m_lastPts = pts;
    m_havePts = true;
    picture.m_pts = pts;
    picture.m_seconds = pts * m_tickSeconds;
    picture.m_valid = true;
}

int MediaSource::readPicture(MediaPicture& picture)
{
    // Clearing first returns the old buffer to the decoder and leaves the picture invalid if any
    // step below fails.
    picture.clear();
    if (m_format == nullptr || m_kind != MediaKind::Video)
        return kMediaErrorState;
    if (picture.m_frame == nullptr)
        return kMediaErrorMemory;
    int result = decodeFrame(picture.m_frame);
    if (result != kMediaOk)
        return result;
    stampPicture(picture);
    return kMediaOk;
}

int MediaSource::convertPicture(const MediaPicture& picture, uint8_t* dst, int rowBytes)
{
    if (!picture.isValid() || dst == nullptr)
        return kMediaErrorArgument;
    if (m_kind != MediaKind::Video || m_outWidth <= 0)
        return kMediaErrorState;
    if (rowBytes < minimumRowBytes(m_layout, m_outWidth))
        return kMediaErrorArgument;
    const AVFrame* frame = picture.m_frame;
    AVPixelFormat target = pixelFormatOf(m_layout);
    int colorspace = frame->colorspace;
    int range = sourceRange(frame);
    // Holds what the scaler's setup depends on, as plain ints so memcmp can compare it. A stream
    // may change size or format part way through, and the scaler is then rebuilt.
    const int key[] = {frame->width, frame->height, frame->format, m_outWidth,
                       m_outHeight,  int(target),   colorspace,    range};
    if (m_sws == nullptr || std::memcmp(key, m_swsKey, sizeof key) != 0) {
        sws_freeContext(m_sws);
        // At equal size only the pixel format changes, so point sampling is enough; real scaling
        // uses bicubic.
        bool scaled = frame->width != m_outWidth || frame->height != m_outHeight;
        m_sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), m_outWidth, m_outHeight,
                               target, scaled ? SWS_BICUBIC : SWS_POINT, nullptr, nullptr, nullptr);
        if (m_sws == nullptr)
            return kMediaErrorDecode;
        // RGB sources need no colour matrix. For the others the frame's own matrix and range apply
        // on the input side and full range on the output, with neutral brightness (0), contrast
        // and saturation (1 << 16 stands for 1.0).
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
        if (desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_RGB) == 0) {
            sws_setColorspaceDetails(m_sws, sws_getCoefficients(colorspace), range, sws_getCoefficients(SWS_CS_DEFAULT),
                                     1, 0, 1 << 16, 1 << 16);
        }
        std::memcpy(m_swsKey, key, sizeof key);
    }
    // libswscale's fast RGB writers run past the end of a row whose width is
    // not a multiple of 16 pixels (up to about 30 bytes). Rows without that
    // much room are converted into a roomier picture and copied.
    const int pixelBytes = m_layout == PictureLayout::Argb32 ? 4 : 3;
    const int usedBytes = m_outWidth * pixelBytes;
    // A width of 100 at 24 bits uses 300 bytes; rounding up to 112 pixels adds 36, and 32 more
    // make an overrun of 68. Rows of 368 bytes or more are written directly, shorter ones go
    // through m_scratch.
    const int overrun = m_outWidth % 16 == 0 ? 0 : ((m_outWidth + 15) / 16 * 16 - m_outWidth) * pixelBytes + 32;
    if (rowBytes - usedBytes >= overrun) {
        uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
        int strides[4] = {rowBytes, 0, 0, 0};
        // Starting at the last row with a negative stride makes the scaler write the picture
        // upside down without a second pass.
        if (m_layout == PictureLayout::Bgr24BottomUp) {
            planes[0] = dst + size_t(m_outHeight - 1) * size_t(rowBytes);
            strides[0] = -rowBytes;
        }
        if (sws_scale(m_sws, frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0)
            return kMediaErrorDecode;
        return kMediaOk;
    }
    // Rounded up to a multiple of 64: the 300 and 68 bytes of the example give rows of 384.
    const int scratchRow = (usedBytes + overrun + 63) & ~63;
    if (m_scratch.size() < size_t(scratchRow) * size_t(m_outHeight))
        m_scratch.resize(size_t(scratchRow) * size_t(m_outHeight));
    uint8_t* planes[4] = {m_scratch.data(), nullptr, nullptr, nullptr};
    int strides[4] = {scratchRow, 0, 0, 0};
    if (sws_scale(m_sws, frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0)
        return kMediaErrorDecode;
    for (int y = 0; y < m_outHeight; ++y) {
        // The scratch picture is top-down, so a bottom-up target is flipped during the copy: with
        // 480 rows, row 0 goes to row 479. Only the pixel bytes are copied, and padding in dst
        // stays as it was.
        int target = m_layout == PictureLayout::Bgr24BottomUp ? m_outHeight - 1 - y : y;
        std::memcpy(dst + size_t(target) * size_t(rowBytes), &m_scratch[size_t(y) * size_t(scratchRow)],
                    size_t(usedBytes));
    }
    return kMediaOk;
}
