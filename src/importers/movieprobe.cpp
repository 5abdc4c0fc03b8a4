#include "importers/movieprobe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Owns what one probe opened, and closes it on every return.
struct ProbeResources {
    AVFormatContext* format = nullptr;
    AVCodecContext* audio = nullptr;
    AVCodecContext* video = nullptr;

    ~ProbeResources()
    {
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format != nullptr)
            avformat_close_input(&format);
    }
};

// The first stream of a kind. A cover picture (an attached picture, as MP3
// and M4A files and Matroska attachments carry) is a one-picture video stream
// that is not the movie: the importers pass over it, and so does the probe.
int firstStream(const AVFormatContext* format, AVMediaType type)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == type && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// A decoder context for a stream, opened; null with *failed set when the
// decoder refuses to open.
AVCodecContext* openDecoder(const AVStream* stream, const AVCodec* decoder, bool* failed)
{
    *failed = true;
    AVCodecContext* context = avcodec_alloc_context3(decoder);
    if (context == nullptr)
        return nullptr;
    if (avcodec_parameters_to_context(context, stream->codecpar) < 0 || avcodec_open2(context, decoder, nullptr) < 0)
        return context; // still owned by the caller, who frees it
    *failed = false;
    return context;
}

// The stream's average frame rate, as FFmpeg reports it. Some containers
// don't state one (IVF, Ogg, bare streams): then the rate the stream's time
// stamps show, as the importers time their pictures by; 0/0 when neither is
// known.
AVRational frameRate(AVFormatContext* format, AVStream* stream)
{
    const AVRational average = stream->avg_frame_rate;
    if (average.num > 0 && average.den > 0)
        return average;
    const AVRational stamps = av_guess_frame_rate(format, stream, nullptr);
    if (stamps.num > 0 && stamps.den > 0)
        return stamps;
    return average;
}

// The container's duration in seconds; when the container has none, the
// longest its streams know of; else 0.
double durationSeconds(const AVFormatContext* format)
{
    if (format->duration != AV_NOPTS_VALUE && format->duration >= 0)
        return static_cast<double>(format->duration) / 1000000.0;
    double best = 0.0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            best = std::max(best, static_cast<double>(stream->duration) * av_q2d(stream->time_base));
    }
    return best;
}

// The size of a regular file. Anything else (a folder, FIFO, device or
// socket) is refused from its status alone, before anything opens it: opening
// a FIFO waits for a writer that may never come. The file is then opened
// without blocking and checked again, in case it was replaced meanwhile.
bool regularFileSize(const wxString& path, uint64_t* size)
{
    const auto name = path.fn_str();
    struct stat info {};
    if (name.length() == 0 || ::stat(name.data(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const int fd = ::open(name.data(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (regular)
        *size = static_cast<uint64_t>(info.st_size);
    return regular;
}

} // namespace

int probeMovie(std::shared_ptr<ffmpegMovieInfo> info, const wxString& path)
{
    info->path = path;

    uint64_t size = 0;
    if (!regularFileSize(path, &size))
        return PROBE_ERR_SIZE;
    info->size = size;

    ProbeResources resources;
    if (avformat_open_input(&resources.format, path.utf8_str(), nullptr, nullptr) < 0)
        return PROBE_ERR_OPEN;
    if (avformat_find_stream_info(resources.format, nullptr) < 0)
        return PROBE_ERR_STREAM_INFO;

    const int videoIndex = firstStream(resources.format, AVMEDIA_TYPE_VIDEO);
    if (videoIndex < 0)
        return PROBE_ERR_NO_VIDEO;

    const int audioIndex = firstStream(resources.format, AVMEDIA_TYPE_AUDIO);
    if (audioIndex >= 0) {
        const AVStream* stream = resources.format->streams[audioIndex];
        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        if (decoder == nullptr)
            return PROBE_ERR_AUDIO_DECODER;
        bool failed = false;
        resources.audio = openDecoder(stream, decoder, &failed);
        if (failed)
            return PROBE_ERR_AUDIO_OPEN;
        audioTrackInfo track;
        track.channels = resources.audio->ch_layout.nb_channels;
        track.sampleRate = resources.audio->sample_rate;
        track.name = "Audio Track 1";
        track.type = wxString::FromUTF8(decoder->name);
        info->audioTracks.push_back(track);
    }

    AVStream* stream = resources.format->streams[videoIndex];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (decoder == nullptr)
        return PROBE_ERR_VIDEO_DECODER;
    bool failed = false;
    resources.video = openDecoder(stream, decoder, &failed);
    if (failed)
        return PROBE_ERR_VIDEO_OPEN;
    videoTrackInfo track;
    track.width = resources.video->width;
    track.height = resources.video->height;
    const AVRational rate = frameRate(resources.format, stream);
    track.frameRateNum = rate.num;
    track.frameRateDen = rate.den;
    track.name = "Video Track 1";
    track.type = wxString::FromUTF8(decoder->name);
    info->videoTracks.push_back(track);

    info->duration = durationSeconds(resources.format);
    return 0;
}
