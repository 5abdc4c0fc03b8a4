/*
 * Takes a movie through inspection, extraction and measurement, and stops at the first of these
 * that fails, leaving the later fields at their defaults. An invalid movie is only reported
 * through info.valid, so that tests can check bad files; a failed extraction of a valid one also
 * fails the running test.
 */
#include "moviecheck.h"

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "childprocess.h"

CheckedMovie checkMovie(const std::string& path, const std::string& workDir)
{
    CheckedMovie checked;
    KvcReader reader;
    reader.inspect(path);
    checked.info = reader.info();
    if (!checked.info.valid)
        return checked;

    std::filesystem::create_directories(workDir);
    KvcExtracted written;
    std::string message;
    if (reader.extract(workDir, &written, &message) != KvcError::None) {
        ADD_FAILURE() << "extraction failed: " << message;
        return checked;
    }
    checked.extracted = true;

    if (!written.audioFiles.empty()) {
        const std::string ogg = shellQuote(written.audioFiles[0]);
        std::istringstream duration(
            runCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " + ogg).out);
        duration >> checked.audioSeconds;
        // The values are read in the order ffprobe prints them, sample rate first, whatever order
        // the command names them in: "44100,1".
        std::istringstream stream(
            runCommand("ffprobe -v error -select_streams a:0 -show_entries stream=channels,sample_rate -of csv=p=0 " +
                       ogg)
                .out);
        char comma = 0;
        stream >> checked.decodedAudioRate >> comma >> checked.decodedAudioChannels;
    }
    if (!written.videoFile.empty()) {
        // framemd5 writes one line per decoded frame after header lines that start with '#'; grep
        // counts the lines that don't.
        std::istringstream frames(runCommand("ffmpeg -v error -i " + shellQuote(written.videoFile) +
                                             " -map 0:v:0 -f framemd5 - | grep -vc '^#'")
                                      .out);
        frames >> checked.decodedVideoFrames;
    }
    return checked;
}
