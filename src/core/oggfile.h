// Encodes a movie's whole audio into one Ogg Vorbis stream held in memory.
//
// Calling order: construct, create() once, encode() any number of times with
// PCM, encode() once with endOfStream, read the buffer, close(), destroy.
// The finished stream (every Ogg page, header then body, in order) is what
// the transcoder stores as the movie's audio track.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

class OggFile {
public:
    // Size of the scratch buffer the input is copied through, and so the
    // largest chunk handed to the encoder at once.
    static constexpr size_t CHUNK_BYTES = 4096;

    OggFile();
    virtual ~OggFile();

    OggFile(const OggFile&) = delete;
    OggFile& operator=(const OggFile&) = delete;

    // Sets up a variable-bit-rate Vorbis encoder (quality -0.1 to 1.0,
    // passed to libvorbis unchanged) for 1 or 2 channels at sampleRate Hz and
    // writes the three header packets as pages of their own. Returns 0, or -1
    // when libvorbis refuses the combination (or channels is not 1 or 2).
    int create(float quality, int channels, int sampleRate);

    // Adds `bytes` bytes of interleaved signed 16-bit little-endian PCM
    // (left, right for stereo). Bytes that do not fill a whole sample frame at
    // the end of a 4096-byte chunk are dropped. With endOfStream set the
    // stream is ended after the data (normally pcm is null and bytes 0); once
    // the end-of-stream page is written, further input is ignored.
    void encode(const void* pcm, size_t bytes, bool endOfStream);

    // Releases the library states; the encoded bytes stay readable.
    void close();

    // The encoded stream so far: first byte and length.
    const uint8_t* getBufferStart() const { return m_stream.data(); }
    size_t getBufferLength() const { return m_stream.size(); }

private:
    void appendPage(const ogg_page& page);
    bool isReady() const;

    bool m_stereo = false;
    std::vector<uint8_t> m_stream;

    ogg_stream_state m_os;
    ogg_page m_og;
    ogg_packet m_op;

    vorbis_info m_vi;
    vorbis_comment m_vc;
    vorbis_dsp_state m_vd;
    vorbis_block m_vb;
};
