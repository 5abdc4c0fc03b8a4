#include "core/transcoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <sys/stat.h>

#include <wx/debug.h>
#include <wx/filename.h>
#include <wx/translation.h>

#include "core/encoderkiln.h"
#include "core/oggfile.h"

namespace {

// Truncates toward zero, saturating instead of overflowing.
int32_t truncateToInt(double value)
{
    if (!(value == value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int64_t durationIn100ns(double seconds)
{
    const double value = seconds * 10000000.0;
    if (!(value > 0.0))
        return 0;
    if (value >= 9.2e18)
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(value);
}

// Whether two paths name the same file, whatever their spelling (links,
// relative parts) when both exist.
bool sameFile(const wxString& a, const wxString& b)
{
    struct stat statA;
    struct stat statB;
    if (::stat(a.fn_str(), &statA) == 0 && ::stat(b.fn_str(), &statB) == 0)
        return statA.st_dev == statB.st_dev && statA.st_ino == statB.st_ino;
    wxFileName nameA(a);
    wxFileName nameB(b);
    nameA.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
    nameB.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
    return nameA.GetFullPath() == nameB.GetFullPath();
}

int postMovieChanged(wxEvtHandler* handler)
{
    return postFailure(handler, wxTRANSLATE("Movie has changed since it was added to the batch"),
                       TRANSCODER_ERR_MOVIE_CHANGED);
}

void setTrackName(char (&name)[KILN_TRACK_NAME_SIZE], const char* format, int number)
{
    std::snprintf(name, sizeof name, format, number);
}

} // namespace

Transcoder::Transcoder(std::shared_ptr<Decoder> decoder, SessionEventHandler eventHandler, const ProgressSpan* progress,
                       const std::atomic<bool>* quit, const PreviewPanes* preview)
    : m_quit(quit),
      m_preview(preview),
      m_decoder(std::move(decoder)),
      m_eventHandler(std::move(eventHandler)),
      m_progress(progress)
{
    wxASSERT_MSG(m_decoder && m_quit != nullptr && m_eventHandler != nullptr,
                 "m_decoder && m_quit != nullptr && m_eventHandler != nullptr");
    m_encoder = std::make_shared<EncoderKiln>(m_eventHandler, this, kHandOffPictures, m_quit);
    if (m_decoder)
        m_decoder->m_listener = this;
}

Transcoder::~Transcoder()
{
    // Closes the encoder (its thread tells this listener nothing more): an
    // output not finished by now is removed.
    m_encoder.reset();
    m_output.reset();
    m_input.reset();
    m_ogg.reset();
    m_eventHandler.reset();
    m_decoder.reset();
}

bool Transcoder::quitRequested() const
{
    return ::quitRequested(m_quit);
}

int32_t Transcoder::timeBaseFor(int32_t frameRateNum, int32_t frameRateDen)
{
    const double rate = frameRateDen != 0 ? static_cast<double>(frameRateNum) / frameRateDen : 0.0;
    const double rounded = std::round(rate);
    if (!(rounded >= 1.0) || rounded > 1000000.0)
        return 30;
    return static_cast<int32_t>(rounded);
}

int64_t Transcoder::headerDuration(int64_t stated, int64_t written, int64_t frame)
{
    const int64_t near = std::max<int64_t>(frame, 1000000);
    if (stated <= 0 || written < 0)
        return std::max<int64_t>(written, 0);
    const int64_t apart = written > stated ? written - stated : stated - written;
    return apart <= near ? stated : written;
}

int Transcoder::open(std::shared_ptr<ffmpegMovieInfo> input, std::shared_ptr<encodeOptions> output)
{
    wxCHECK_MSG(input != nullptr && output, TRANSCODER_ERR_OPEN_NO_IMPORTER, "input != nullptr && output");
    m_input = std::move(input);
    m_output = std::move(output);
    const int result = openMovie();
    // A movie that can't be opened leaves no file behind.
    if (result < 0)
        m_encoder->close();
    return result;
}

int Transcoder::openMovie()
{
    if (!m_decoder)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Importer is invalid"), TRANSCODER_ERR_OPEN_NO_IMPORTER);

    // Creating the output truncates it: never when it is the movie being read.
    if (sameFile(m_input->path, m_output->path))
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Output file is the input movie"),
                           TRANSCODER_ERR_OUTPUT_IS_INPUT);

    m_decoder->expectAudio(!m_input->audioTracks.empty());
    if (m_decoder->open(m_input->path, m_output->channels, m_output->sampleRate) < 0)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't open importer"), TRANSCODER_ERR_OPEN_IMPORTER);

    const videoTrackInfo track = m_input->videoTracks.empty() ? videoTrackInfo() : m_input->videoTracks[0];
    // A movie replaced since it was probed is found here when the importer
    // knows its pictures' size: the encoder is not opened for the size on
    // record, which may be far larger than the movie (and than the memory).
    int width = 0;
    int height = 0;
    m_movieChanged = m_decoder->pictureSize(&width, &height) && (width != track.width || height != track.height);
    if (m_movieChanged)
        return 0;

    m_params = EncodeParams();
    m_params.duration100ns = durationIn100ns(m_input->duration);
    m_params.channels = m_output->channels;
    m_params.sampleRate = m_output->sampleRate;
    m_params.bitrate = m_output->bitrate;
    m_params.quality = m_output->quality;
    m_params.rescale = m_output->rescale;
    m_params.rescaleAlg = m_output->rescaleAlg;
    m_params.frameRateNum = track.frameRateNum;
    m_params.frameRateDen = track.frameRateDen;
    m_params.timeBaseNum = 1;
    m_params.timeBaseDen = timeBaseFor(track.frameRateNum, track.frameRateDen);
    m_params.srcWidth = track.width;
    m_params.srcHeight = track.height;
    m_params.dstWidth = m_params.rescale ? m_output->rescaleWidth : m_params.srcWidth;
    m_params.dstHeight = m_params.rescale ? m_output->rescaleHeight : m_params.srcHeight;

    if (m_params.rescale)
        postLogInfo(m_eventHandler.get(), wxString::Format(_("Rescaling from %dx%d to %dx%d.\n"), m_params.srcWidth,
                                                           m_params.srcHeight, m_params.dstWidth, m_params.dstHeight));

    if (m_encoder->open(*m_output, m_params) < 0)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't open Kiln encoder"),
                           TRANSCODER_ERR_OPEN_ENCODER);
    return 0;
}

int Transcoder::transcode()
{
    wxCHECK_MSG(m_output, TRANSCODER_ERR_TRANSCODE_NO_IMPORTER, "m_output");
    const int result = run();
    if (result == TRANSCODER_CANCELLED)
        endStopped();
    else if (result < 0)
        m_encoder->close(); // a failed movie leaves no broken file behind
    return result;
}

// A stopped movie keeps what was encoded, complete and well formed, under the
// output's name, unless an earlier file has that name: that one stays and the
// partial file goes.
void Transcoder::endStopped()
{
    const int kept = m_encoder->finishStopped();
    if (kept == STOPPED_OUTPUT_PLACED)
        postLogInfo(m_eventHandler.get(),
                    wxString::Format(_("Kept the partial file of the stopped movie as '%s'.\n"), m_output->path));
    else if (kept == STOPPED_OUTPUT_EARLIER_KEPT)
        postLogInfo(
            m_eventHandler.get(),
            wxString::Format(_("Kept the earlier file '%s'; the partial file of the stopped movie was removed.\n"),
                             m_output->path));
    m_encoder->close();
}

int Transcoder::run()
{
    if (!m_decoder)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Importer is invalid"),
                           TRANSCODER_ERR_TRANSCODE_NO_IMPORTER);
    if (m_movieChanged)
        return postMovieChanged(m_eventHandler.get());

    if (m_decoder->hasAudio()) {
        postProgressTotal(m_eventHandler.get(), truncateToInt(m_progress->audioStart));
        postProgressCurrentText(m_eventHandler.get(), _("Encoding audio track..."));

        m_ogg = std::make_shared<OggFile>();
        if (m_ogg->create(m_output->audioQuality, m_output->channels, m_output->sampleRate) != 0)
            return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't create audio track"),
                               TRANSCODER_ERR_CREATE_AUDIO);

        m_lastPercent = -1;
        m_lastTotal = -1;
        m_audioEnd100ns = 0;
        if (m_decoder->decodeAudio(0, m_quit) < 0)
            return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't decompress audio"),
                               TRANSCODER_ERR_DECODE_AUDIO);
        m_ogg->encode(nullptr, 0, true);

        if (quitRequested())
            return TRANSCODER_CANCELLED;

        kiln_audio_track_header header{};
        setTrackName(header.name, "Kiln Audio Track %d", 0);
        header.channels = static_cast<uint32_t>(m_params.channels);
        header.sample_rate = static_cast<uint32_t>(m_params.sampleRate);
        header.bits_per_sample = 16;
        header.data_size = static_cast<uint32_t>(m_ogg->getBufferLength());
        if (m_encoder->addAudioTrack(&header, m_ogg->getBufferStart()) != 0)
            return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't add audio track"), TRANSCODER_ERR_ADD_AUDIO);
        m_ogg->close();
    }

    postProgressTotal(m_eventHandler.get(), truncateToInt(m_progress->videoStart));

    kiln_video_track_header header{};
    setTrackName(header.name, "Kiln Video Track %d", 0);
    header.width = static_cast<uint32_t>(m_params.dstWidth);
    header.height = static_cast<uint32_t>(m_params.dstHeight);
    header.timebase_num = static_cast<uint32_t>(m_params.timeBaseNum);
    header.timebase_den = static_cast<uint32_t>(m_params.timeBaseDen);
    header.target_bitrate = static_cast<uint32_t>(m_params.bitrate);
    if (m_encoder->addVideoTrack(&header) != 0)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't add video track"), TRANSCODER_ERR_ADD_VIDEO);

    m_lastPercent = -1;
    m_lastTotal = -1;
    m_videoFrames = 0;
    m_failedFrames = 0;
    m_wrongSizeFrames = 0;
    const int decoded = m_decoder->decodeVideo(m_quit);
    // The pictures handed to the encoder are all in the file from here on.
    m_failedFrames += m_encoder->drain();
    if (decoded < 0)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't decode video"), TRANSCODER_ERR_DECODE_VIDEO);

    if (quitRequested())
        return TRANSCODER_CANCELLED;

    if (m_wrongSizeFrames > 0)
        return postMovieChanged(m_eventHandler.get());

    // A movie without a picture is no movie: nothing of its video could be
    // read (a video track without frames).
    if (m_videoFrames == 0)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Movie has no video frames"), TRANSCODER_ERR_NO_PICTURES);

    if (m_failedFrames > 0) {
        postLogError(m_eventHandler.get(),
                     codedLine(wxString::Format(wxPLURAL("Couldn't encode %d of %d video frame",
                                                         "Couldn't encode %d of %d video frames", m_videoFrames),
                                                m_failedFrames, m_videoFrames),
                               TRANSCODER_ERR_VIDEO_FRAMES));
        return TRANSCODER_ERR_VIDEO_FRAMES;
    }

    // The header states how long the movie is from what the file holds,
    // whatever its container claimed.
    const int64_t written = std::max(m_encoder->writtenVideoEnd(), m_audioEnd100ns);
    const int64_t duration = headerDuration(m_params.duration100ns, written, frameDuration100ns(m_params));

    // The movie counts as encoded only once its file is complete on disk.
    if (m_encoder->finish(duration) != 0)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't finish output file"), TRANSCODER_ERR_FINISH);
    return 0;
}

void Transcoder::postProgress(int64_t time, double phaseStart, const char* textFormat)
{
    // An unknown duration gives no fraction to show: the phase stays at 0 %.
    double percent = 0.0;
    if (m_params.duration100ns > 0)
        percent = static_cast<double>(time) / static_cast<double>(m_params.duration100ns) * 100.0;

    const int32_t whole = truncateToInt(percent);
    if (whole != m_lastPercent) {
        m_lastPercent = whole;
        postProgressCurrent(m_eventHandler.get(), whole);
        postProgressCurrentText(m_eventHandler.get(), wxString::Format(wxGetTranslation(textFormat), whole));
    }

    const int32_t total = truncateToInt(m_progress->scale * percent + phaseStart);
    if (total != m_lastTotal) {
        m_lastTotal = total;
        postProgressTotal(m_eventHandler.get(), total);
    }
}

unsigned Transcoder::wantedPreviews() const
{
    if (m_preview == nullptr)
        return PREVIEW_NONE;
    unsigned wanted = PREVIEW_NONE;
    if (m_preview->originalPane != nullptr && m_preview->showOriginalFrame.load(std::memory_order_relaxed))
        wanted |= PREVIEW_ORIGINAL;
    if (m_preview->compressedPane != nullptr && m_preview->showCompressedFrame.load(std::memory_order_relaxed))
        wanted |= PREVIEW_COMPRESSED;
    return wanted;
}

void Transcoder::DecoderListener_onAudioFrameReady(AudioFrame& frame)
{
    wxCHECK_RET(m_eventHandler != nullptr && m_ogg, "m_eventHandler != nullptr && m_ogg");
    m_ogg->encode(frame.data.get(), frame.size, false);
    const int64_t bytesPerSecond = static_cast<int64_t>(m_params.channels) * 2 * m_params.sampleRate;
    if (bytesPerSecond > 0 && frame.size > 0) {
        const int64_t end = frame.time + static_cast<int64_t>(frame.size) * 10000000 / bytesPerSecond;
        m_audioEnd100ns = std::max(m_audioEnd100ns, end);
    }
    postProgress(frame.time, m_progress->audioStart, wxTRANSLATE("Encoding audio track - %d%%..."));
}

void Transcoder::DecoderListener_onVideoFrameReady(const uint8_t* pixels, int width, int height, int stride,
                                                   int64_t time)
{
    wxCHECK_RET(m_eventHandler != nullptr && pixels != nullptr, "m_eventHandler != nullptr && pixels != nullptr");
    ++m_videoFrames;
    // The encoder reads pictures of the size it was opened with (the size on
    // record). A movie replaced since it was probed delivers another size: a
    // smaller picture would be read past its end, a larger one cut. Once one
    // picture is wrong the movie has failed and no more frames are encoded.
    const int64_t rowBytes = static_cast<int64_t>(width) * 3;
    if (m_wrongSizeFrames > 0 || width != m_params.srcWidth || height != m_params.srcHeight ||
        std::abs(static_cast<int64_t>(stride)) < rowBytes) {
        ++m_wrongSizeFrames;
    } else {
        const int result = m_encoder->encodeVideoFrame(pixels, stride, time, wantedPreviews());
        // A frame that failed before or in the compressor is missing from the
        // file (or cut short there); one whose preview failed was written whole.
        // A frame the encoder took and failed later is counted by drain().
        if (result == ENCODER_ERR_SCALE || result == ENCODER_ERR_ENCODE)
            ++m_failedFrames;
    }
    postProgress(time, m_progress->videoStart, wxTRANSLATE("Encoding video track - %d%%..."));
}

void Transcoder::EncoderListener_onFrameProcessed(unsigned previews, const uint8_t* pixelsIn, int strideIn,
                                                  const uint8_t* pixelsOut, int strideOut, int width, int height)
{
    wxCHECK_RET(m_eventHandler != nullptr && pixelsIn != nullptr && pixelsOut != nullptr,
                "m_eventHandler != nullptr && pixelsIn != nullptr && pixelsOut != nullptr");
    if (previews & PREVIEW_ORIGINAL)
        m_preview->originalPane->updateFrameData(pixelsIn, width, height, strideIn);
    if (previews & PREVIEW_COMPRESSED)
        m_preview->compressedPane->updateFrameData(pixelsOut, width, height, strideOut);
    postFramesUpdated(m_eventHandler.get());
}
