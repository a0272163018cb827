#pragma once

#include "standin_audio.h"

#include <QByteArray>

#include <optional>

namespace standin {

// MP3 (libmp3lame, constant bit rate) of 24 kHz mono audio.
QByteArray encodeMp3(const Pcm &pcm, int kbps = 64);
// MP3 of interleaved float samples of any rate and one or two channels.
QByteArray encodeMp3(const std::vector<float> &interleaved, int sampleRate, int channels, int kbps);
// Any MP3 decoded (libmpg123), mixed to mono and resampled to 24 kHz; none when it holds no audio.
std::optional<Pcm> decodeMp3(const QByteArray &mp3);

} // namespace standin
