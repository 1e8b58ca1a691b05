// Writes the two click sounds as 16-bit mono WAV files into the folder named on the command line:
// SingleClick.wav (a capture lands) and ClickFast.wav (a copy), each a few milliseconds of a
// damped tone over a burst of noise.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;

struct Click
{
    double seconds;
    double toneHz;
    double decaySeconds;
    double noise; // share of the noise burst
    double gain;
};

std::vector<int16_t> synthesise(const Click &click)
{
    const int count = int(click.seconds * kRate);
    std::vector<int16_t> samples(count);
    uint32_t seed = 0x2545F491;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / kRate;
        seed = seed * 1664525u + 1013904223u;
        const double white = double(seed >> 8) / double(1u << 24) * 2 - 1;
        const double envelope = std::exp(-t / click.decaySeconds);
        // The noise dies away three times faster than the tone: a tick, then a short ring.
        const double noiseEnvelope = std::exp(-3 * t / click.decaySeconds);
        const double tone = std::sin(2 * M_PI * click.toneHz * t) * envelope;
        const double value
            = click.gain * ((1 - click.noise) * tone + click.noise * white * noiseEnvelope);
        // A 1 ms fade-in avoids a step at the first sample.
        const double fade = std::min(1.0, t / 0.001);
        samples[i] = int16_t(std::lround(std::clamp(value * fade, -1.0, 1.0) * 32767));
    }
    return samples;
}

void put32(std::FILE *file, uint32_t value)
{
    const unsigned char bytes[4]
        = { uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24) };
    std::fwrite(bytes, 1, 4, file);
}

void put16(std::FILE *file, uint16_t value)
{
    const unsigned char bytes[2] = { uint8_t(value), uint8_t(value >> 8) };
    std::fwrite(bytes, 1, 2, file);
}

bool writeWave(const std::string &path, const std::vector<int16_t> &samples)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, file);
    put32(file, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    put32(file, 16);
    put16(file, 1); // PCM
    put16(file, 1); // mono
    put32(file, kRate);
    put32(file, kRate * 2);
    put16(file, 2);
    put16(file, 16);
    std::fwrite("data", 1, 4, file);
    put32(file, dataBytes);
    for (int16_t sample : samples)
        put16(file, uint16_t(sample));
    return std::fclose(file) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const Click single { 0.060, 2100, 0.009, 0.35, 0.85 };
    const Click fast { 0.035, 3300, 0.005, 0.45, 0.8 };
    if (!writeWave(folder + "/SingleClick.wav", synthesise(single))
        || !writeWave(folder + "/ClickFast.wav", synthesise(fast))) {
        std::fprintf(stderr, "cannot write the sounds into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
