/*
 * Draws a recording condition for an utterance from a seed and an index, and applies the
 * sample-level part of it to 8 kHz speech. conditionFor fills a Condition from seeded number
 * streams; applyCondition then pads, adds noise at the wanted SNR, scales to the wanted peak, adds
 * the floor and rounds to 16 bits. The effects string and the warp are only chosen and described
 * here, so the caller has to carry them out. Each stream hands out its numbers in sequence, so a
 * draw inserted or removed shifts the later ones of that stream.
 */
#include "tools/brevit_train/augment.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// splitmix64: a small generator whose output is fixed by its seed on every
// platform (std::distributions are not).
struct Generator {
    uint64_t state;
    uint64_t next()
    {
        // The state is a plain counter stepped by an odd constant, so it passes through all 64-bit
        // values before repeating; the shifts and multiplications scramble only the copy in z.
        uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // The top 53 bits over 2^53 fit a double exactly, so the result can be 0 but never 1:
    // chance(0) never holds and chance(1) always does.
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double between(double a, double b) { return a + (b - a) * uniform(); }
    bool chance(double p) { return uniform() < p; }
    double gauss()
    {
        // Box-Muller, keeping only the cosine half, so each value costs two draws. The lower bound
        // on u keeps the logarithm finite when the draw is 0.
        const double u = std::max(uniform(), 1e-300), v = uniform();
        return std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * v);
    }
};

std::string fixed(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

// Noise of the kind, unit-free; its power is set by the caller.
std::vector<double> noiseOf(NoiseKind kind, size_t n, Generator& g, const std::vector<std::vector<int16_t>>& babble)
{
    // Stays all zeros for None, or for Babble without utterances; applyCondition sees the zero
    // power and adds nothing.
    std::vector<double> out(n);
    if (kind == NoiseKind::Pink) {
        // Paul Kellet's economy filter: within 0.5 dB of 1/f above 40 Hz at 8 kHz.
        double b0 = 0, b1 = 0, b2 = 0;
        for (double& x : out) {
            const double w = g.gauss();
            b0 = 0.99765 * b0 + w * 0.0990460;
            b1 = 0.96300 * b1 + w * 0.2965164;
            b2 = 0.57000 * b2 + w * 1.0526913;
            x = b0 + b1 + b2 + w * 0.1848;
        }
    } else if (kind == NoiseKind::Brown || kind == NoiseKind::Car) {
        // Integrated white noise with a leak (no drift); the car's a further
        // low pass at about 150 Hz with a slow rumble of engine harmonics.
        double b = 0, l = 0;
        // Drawn for Brown as well, though only Car uses it; moving it into the Car branch would
        // change the brown noise a seed gives.
        const double f0 = g.between(25, 45);
        for (size_t i = 0; i < n; ++i) {
            b = 0.995 * b + g.gauss();
            if (kind == NoiseKind::Car) {
                l += 0.11 * (b - l);
                const double t = static_cast<double>(i) / 8000.0;
                out[i] = l + 0.8 * std::sin(2 * M_PI * f0 * t) + 0.4 * std::sin(4 * M_PI * f0 * t);
            } else {
                out[i] = b;
            }
        }
    } else if (kind == NoiseKind::Babble && !babble.empty()) {
        // Four talkers at equal level, each from its own place, looped.
        for (int talker = 0; talker < 4; ++talker) {
            const auto& s = babble[g.next() % babble.size()];
            if (s.empty())
                continue;
            std::vector<double> v(s.begin(), s.end());
            // Scaling by active power rather than mean power keeps a talker with long pauses as
            // loud as the others while speaking; an all-zero utterance gets scale 0.
            const double p = activePower(v);
            const double scale = p > 0 ? 1 / std::sqrt(p) : 0;
            const size_t offset = g.next() % s.size();
            for (size_t i = 0; i < n; ++i)
                out[i] += scale * v[(offset + i) % v.size()];
        }
    }
    return out;
}

double meanPower(const std::vector<double>& v)
{
    double sum = 0;
    for (double x : v)
        sum += x * x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

} // namespace

double activePower(const std::vector<double>& samples)
{
    constexpr size_t kFrame = 160;
    std::vector<double> powers;
    // Frames are 160 samples, and a tail shorter than that is left out. Input without one whole
    // frame falls back to its plain mean power.
    for (size_t at = 0; at + kFrame <= samples.size(); at += kFrame) {
        double sum = 0;
        for (size_t i = at; i < at + kFrame; ++i)
            sum += samples[i] * samples[i];
        powers.push_back(sum / kFrame);
    }
    if (powers.empty())
        return meanPower(samples);
    const double top = *std::max_element(powers.begin(), powers.end());
    double sum = 0;
    size_t n = 0;
    // A thousandth of the top power is 30 dB down: with a top of 1,000,000, frames under 1,000 do
    // not count. All-zero input passes every frame and still yields 0.
    for (double p : powers)
        if (p >= top * 1e-3) {
            sum += p;
            ++n;
        }
    return n ? sum / static_cast<double>(n) : 0;
}

Condition conditionFor(const AugmentSettings& settings, uint64_t index)
{
    // Multiplying the seed keeps runs apart: seeds 1 and 2 start from the same state only for
    // indices 0x100000001B3 apart.
    Generator g{settings.seed * 0x100000001B3ULL + index};
    Condition c;
    c.seed = g.next();
    // The floor's draws, like the warp's, leave every other draw as it was.
    Generator f{Generator{(settings.seed * 0x100000001B3ULL + index) ^ 0x464C4F4F52464C52ULL}.next()};
    const double floorDb = f.uniform(), floorColour = f.uniform();
    const auto withFloor = [&](Condition& made) {
        // A floor starts at one step, so a limit of 1 or less turns it off. The test reads the
        // silence and noise choices, so withFloor must run after both are made.
        if (settings.floorMax <= 1 || made.digitalSilence || made.noise != NoiseKind::None)
            return;
        // An even draw in the exponent is even in dB: with floorMax 16, a draw of 0.5 gives a
        // floor of 4 steps. Kind None stands for white here.
        made.floor = std::pow(settings.floorMax, floorDb);
        made.floorKind = floorColour < 1.0 / 3 ? NoiseKind::None : floorColour < 2.0 / 3 ? NoiseKind::Pink : NoiseKind::Brown;
    };
    // Every utterance gets silences of its own around the words, zeros for
    // half and a floor of a step or two for the other half, so the silence
    // model learns both.
    c.padBefore = static_cast<int32_t>(g.between(0, 2400));
    c.padAfter = static_cast<int32_t>(g.between(0, 3200));
    c.digitalSilence = g.chance(0.5);
    // An utterance left unaugmented still has its pads and a drawn level, and may get a floor;
    // effects, noise and warp keep their defaults.
    if (!g.chance(settings.share)) {
        c.peak = g.between(-9, -1);
        withFloor(c);
        return c;
    }
    std::vector<std::string> effects;
    if (g.chance(settings.tempoShare))
        effects.push_back("tempo -s " + fixed(g.between(0.9, 1.1)));
    if (g.chance(settings.speedShare))
        effects.push_back("speed " + fixed(g.between(1 - settings.speedRange, 1 + settings.speedRange)));
    // One draw decides the band: a fifth get the fixed telephone band, 15 in 100 a band with drawn
    // edges, and the rest keep the full band.
    const double band = g.uniform();
    if (band < 0.2)
        effects.push_back("sinc 300-3400");
    else if (band < 0.35)
        effects.push_back("sinc " + fixed(g.between(150, 400)) + "-" + fixed(g.between(2600, 3600)));
    if (g.chance(0.3))
        effects.push_back((g.chance(0.5) ? "treble " : "bass ") + fixed(g.between(-8, 8)));
    if (g.chance(0.2))
        effects.push_back("reverb " + fixed(g.between(10, 50)) + " 50 " + fixed(g.between(5, 30)));
    if (!effects.empty())
        effects.push_back("gain -n -1");   // no clipping on the way; the level is set after
    for (const std::string& e : effects)
        c.effects += (c.effects.empty() ? "" : " ") + e;
    const double kind = g.uniform();
    // The noisy ones in the settings' proportions of pink, brown, babble
    // and car.
    const double pink = settings.pinkWeight, brown = pink + settings.brownWeight;
    const double babble = brown + settings.babbleWeight, total = babble + settings.carWeight;
    // The weights are running sums scaled into what the noiseless share leaves. By default q is
    // 0.2 and rest 0.8 / 16 = 0.05, so the draw means none below 0.2, pink below 0.45, brown below
    // 0.6, babble below 0.8, and car above.
    const double q = settings.noiselessShare, rest = (1 - q) / total;
    c.noise = kind < q ? NoiseKind::None
            : kind < q + pink * rest ? NoiseKind::Pink
            : kind < q + brown * rest ? NoiseKind::Brown
            : kind < q + babble * rest ? NoiseKind::Babble
                                       : NoiseKind::Car;
    // Drawn even when no noise was chosen, so the peak after it takes the same place in the stream
    // either way.
    c.snr = g.between(settings.minSnr, settings.maxSnr);
    c.peak = g.between(settings.minPeak, settings.maxPeak);
    Generator w{Generator{(settings.seed * 0x100000001B3ULL + index) ^ 0x5741525053545245ULL}.next()};
    if (w.chance(settings.warpShare))
        c.warp = w.between(1 - settings.warpRange, 1 + settings.warpRange);
    withFloor(c);
    return c;
}

std::vector<int16_t> applyCondition(const std::vector<int16_t>& speech, const Condition& c,
                                    const std::vector<std::vector<int16_t>>& babble)
{
    Generator g{c.seed};
    std::vector<double> x(static_cast<size_t>(c.padBefore), 0.0);
    x.insert(x.end(), speech.begin(), speech.end());
    x.resize(x.size() + static_cast<size_t>(c.padAfter), 0.0);
    // Measured with the pads in place: their zero frames fall under the 30 dB limit, so they do
    // not dilute the speech power.
    const double speechPower = activePower(x);
    if (c.noise != NoiseKind::None && speechPower > 0) {
        std::vector<double> n = noiseOf(c.noise, x.size(), g, babble);
        const double p = meanPower(n);
        if (p > 0) {
            // The noise is brought to the speech power less the SNR: speech power 1,000,000 at 20
            // dB asks for noise power 10,000, an RMS of 100 against 1,000.
            const double scale = std::sqrt(speechPower / p * std::pow(10.0, -c.snr / 10));
            for (size_t i = 0; i < x.size(); ++i)
                x[i] += scale * n[i];
        }
    }
    double top = 0;
    for (double v : x)
        top = std::max(top, std::fabs(v));
    // The peak is that of the mix, so loud noise leaves the speech itself quieter. A peak of -6
    // puts the largest sample near 16,422; an all-zero mix gets gain 0 instead of a division by
    // zero.
    const double gain = top > 0 ? 32767.0 * std::pow(10.0, c.peak / 20) / top : 0;
    // A recording's own floor, added after the level: a microphone's floor
    // does not follow the talker.
    std::vector<double> floor;
    double floorScale = 0;
    if (c.floor > 0) {
        // A generator of its own leaves the draws of g untouched by the floor.
        Generator fg{c.seed ^ 0x464C4F4F52ULL};
        if (c.floorKind == NoiseKind::None) {
            floor.resize(x.size());
            for (double& v : floor)
                v = fg.gauss();
        } else {
            floor = noiseOf(c.floorKind, x.size(), fg, babble);
        }
        const double p = meanPower(floor);
        // Brings the floor's RMS to c.floor sample steps, whatever its colour.
        floorScale = p > 0 ? c.floor / std::sqrt(p) : 0;
    }
    std::vector<int16_t> out(x.size());
    // The faint pad noise is for utterances with neither mixed noise nor a floor, since both of
    // those already cover the pads.
    const bool floorInPads = c.floor == 0 && !c.digitalSilence && c.noise == NoiseKind::None;
    for (size_t i = 0; i < x.size(); ++i) {
        double v = x[i] * gain;
        if (!floor.empty())
            v += floorScale * floor[i];
        const bool pad = i < static_cast<size_t>(c.padBefore) || i >= x.size() - static_cast<size_t>(c.padAfter);
        if (floorInPads && pad)
            v += g.gauss() * 1.2;
        // The floor comes on top of the scaled peak and can pass full scale, so the value is
        // clamped before narrowing, which would otherwise wrap.
        out[i] = static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
    }
    return out;
}

std::string describe(const Condition& c)
{
    // Indexed by the value of NoiseKind, so the names must keep the order of the enum.
    static const char* const kNames[] = {"clean", "pink", "brown", "babble", "car"};
    std::string s = kNames[static_cast<int>(c.noise)];
    if (c.noise != NoiseKind::None)
        s += " " + fixed(c.snr) + " dB";
    s += ", peak " + fixed(c.peak) + " dBFS";
    if (!c.effects.empty())
        s += ", " + c.effects;
    if (c.warp != 1)
        s += ", warp " + fixed(c.warp);
    if (c.floor > 0)
        s += ", floor " + fixed(c.floor) + (c.floorKind == NoiseKind::None ? " white" : c.floorKind == NoiseKind::Pink ? " pink" : " brown");
    return s;
}
