/*
 * Encodes 16-bit PCM to Ogg Vorbis in memory. Samples enter libvorbis as floats, come back as
 * blocks, then packets, which libogg gathers into pages that are appended to m_stream. The library
 * states are members that live from create() to close(), and a non-null m_vd.backend_state marks
 * that span: create() requires it null, encode() requires it set.
 */
#include "core/oggfile.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include <vorbis/vorbisenc.h>
#include <wx/debug.h>

namespace {

// Suits only plain C structs such as those of libogg and libvorbis; a type with constructors or
// owned members would be corrupted.
template <typename T>
void zeroFill(T& state)
{
    std::memset(&state, 0, sizeof state);
}

inline float sampleAt(const uint8_t* bytes)
{
    // The low byte comes first whatever the machine's byte order. Bytes 0x00 0x80 form 0x8000,
    // read as -32768, which scales to -1.0.
    const auto value = static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
    return static_cast<float>(value) * (1.0f / 32768.0f);
}

} // namespace

OggFile::OggFile()
{
    // The destructor runs close() even if create() never did, so the clear functions must find
    // zeros, not indeterminate values.
    zeroFill(m_os);
    zeroFill(m_og);
    zeroFill(m_op);
    zeroFill(m_vi);
    zeroFill(m_vc);
    zeroFill(m_vd);
    zeroFill(m_vb);
}

OggFile::~OggFile()
{
    close();
}

bool OggFile::isReady() const
{
    // vorbis_analysis_init sets the backend state; close() zeroes it again.
    return m_vd.backend_state != nullptr;
}

int OggFile::create(float quality, int channels, int sampleRate)
{
    wxCHECK_MSG(channels == 1 || channels == 2, -1, "channels == 1 || channels == 2");
    wxCHECK_MSG(!isReady(), -1, "!isReady()");

    m_stereo = (channels == 2);

    vorbis_info_init(&m_vi);
    // A refusal returns before vorbis_analysis_init, so isReady() stays false and encode() won't
    // run.
    if (vorbis_encode_init_vbr(&m_vi, channels, sampleRate, quality) != 0)
        return -1;

    vorbis_comment_init(&m_vc);
    vorbis_analysis_init(&m_vd, &m_vi);
    vorbis_block_init(&m_vd, &m_vb);

    // The serial number only has to tell streams of one file apart; there is
    // only ever one, so time-seeded rand() is good enough.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    ogg_stream_init(&m_os, std::rand());

    ogg_packet identification;
    ogg_packet comment;
    ogg_packet codebooks;
    vorbis_analysis_headerout(&m_vd, &m_vc, &identification, &comment, &codebooks);
    // Decoders expect these three packets first and in this order.
    ogg_stream_packetin(&m_os, &identification);
    ogg_stream_packetin(&m_os, &comment);
    ogg_stream_packetin(&m_os, &codebooks);

    // Flush so that the audio starts on a page of its own.
    while (ogg_stream_flush(&m_os, &m_og) != 0)
        appendPage(m_og);

    return 0;
}

void OggFile::encode(const void* pcm, size_t bytes, bool endOfStream)
{
    wxCHECK_RET(isReady(), "isReady()");
    // The stream has been ended already: nothing more goes into it.
    if (m_os.e_o_s)
        return;
    if (pcm == nullptr)
        bytes = 0;

    const auto* input = static_cast<const uint8_t*>(pcm);
    const size_t frameBytes = m_stereo ? 4 : 2;
    uint8_t chunk[CHUNK_BYTES];
    bool endOfStreamPage = false;

    for (;;) {
        // For example, 10000 bytes pass as 4096, 4096 and 1808, then a turn with 0 that signals
        // the end if asked and leaves the loop.
        const size_t chunkBytes = bytes < CHUNK_BYTES ? bytes : CHUNK_BYTES;
        if (chunkBytes > 0) {
            std::memcpy(chunk, input, chunkBytes);
            input += chunkBytes;
            bytes -= chunkBytes;

            // A chunk shorter than one sample frame carries no audio; telling
            // libvorbis that 0 frames were written would end the stream.
            const int frames = static_cast<int>(chunkBytes / frameBytes);
            if (frames > 0) {
                // libvorbis wants one array per channel, so interleaved stereo is split here; the
                // samples count only once vorbis_analysis_wrote is called.
                float** buffer = vorbis_analysis_buffer(&m_vd, frames);
                const uint8_t* in = chunk;
                if (m_stereo) {
                    for (int i = 0; i < frames; ++i, in += 4) {
                        buffer[0][i] = sampleAt(in);
                        buffer[1][i] = sampleAt(in + 2);
                    }
                } else {
                    for (int i = 0; i < frames; ++i, in += 2)
                        buffer[0][i] = sampleAt(in);
                }
                vorbis_analysis_wrote(&m_vd, frames);
            }
        } else if (endOfStream) {
            vorbis_analysis_wrote(&m_vd, 0);
        }

        // libvorbis holds samples back until a block is full, so one chunk may yield no block or
        // several; all that are ready are drained before more input.
        while (vorbis_analysis_blockout(&m_vd, &m_vb) == 1) {
            // No packet is taken here because the bitrate calls below deliver it.
            vorbis_analysis(&m_vb, nullptr);
            vorbis_bitrate_addblock(&m_vb);
            while (vorbis_bitrate_flushpacket(&m_vd, &m_op) == 1) {
                ogg_stream_packetin(&m_os, &m_op);
                while (!endOfStreamPage && ogg_stream_pageout(&m_os, &m_og) != 0) {
                    appendPage(m_og);
                    if (ogg_page_eos(&m_og))
                        endOfStreamPage = true;
                }
            }
        }

        if (chunkBytes == 0 || endOfStreamPage)
            break;
    }
}

void OggFile::close()
{
    // Clears dependents first: the block refers to the DSP state, which refers to m_vi, so m_vi
    // goes last.
    ogg_stream_clear(&m_os);
    vorbis_block_clear(&m_vb);
    vorbis_dsp_clear(&m_vd);
    vorbis_comment_clear(&m_vc);
    vorbis_info_clear(&m_vi);

    // Makes isReady() false and lets the destructor call close() again.
    zeroFill(m_os);
    zeroFill(m_og);
    zeroFill(m_op);
    zeroFill(m_vi);
    zeroFill(m_vc);
    zeroFill(m_vd);
    zeroFill(m_vb);
}

void OggFile::appendPage(const ogg_page& page)
{
    // Copied at once because the page points into buffers of m_os that later libogg calls reuse.
    m_stream.insert(m_stream.end(), page.header, page.header + page.header_len);
    m_stream.insert(m_stream.end(), page.body, page.body + page.body_len);
}
