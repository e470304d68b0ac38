// Host-rate output: decimation of the oversampled voice, DC blocker, gain,
// the two shelves, the room and the soft clipper.

#include "EsrajEngine.h"
#include "OutputChain.h"

#include <algorithm>

namespace morvint
{

namespace
{
inline float runLane (const ShelfFilter& f, ShelfFilter::Lane& lane, float x)
{
    const float o = f.b0 * x + f.b1 * lane.x1 + f.b2 * lane.x2 - f.a1 * lane.y1 - f.a2 * lane.y2;
    lane.x2 = lane.x1;
    lane.x1 = x;
    lane.y2 = lane.y1;
    lane.y1 = o;
    return o;
}
} // namespace

void EsrajEngine::render (float* left, float* right, int numSamples)
{
    const float reverbAmount = params.reverb;
    // The room only runs while it is audible; at 0 it keeps its tail frozen.
    const bool runReverb = reverbAmount > 0.0f && reverb != nullptr;

    // The voice and the output chain share no state, so each chunk runs the
    // voice first and the chain after it; the decimator then sees a whole
    // chunk of voice samples at once.
    float voice[2 * decimatorBlock];
    float host[decimatorBlock];

    for (int start = 0; start < numSamples; start += decimatorBlock)
    {
        const int count = std::min (decimatorBlock, numSamples - start);

        if (oversampling >= 2)
        {
            for (int i = 0; i < 2 * count; ++i)
                voice[i] = tickVoice();
            decimateBlock (decimator, voice, count, host);
        }
        else
        {
            for (int i = 0; i < count; ++i)
                host[i] = tickVoice();
        }

        for (int i = 0; i < count; ++i)
        {
            const float g = blockDc (dcX1, dcY1, host[i]) * outputGain;

            const float bassL = runLane (bassShelf, bassShelf.lanes[0], g);
            const float bassR = runLane (bassShelf, bassShelf.lanes[1], g);
            float l = runLane (trebleShelf, trebleShelf.lanes[0], bassL);
            float r = runLane (trebleShelf, trebleShelf.lanes[1], bassR);

            if (runReverb)
            {
                const auto wet = reverb->process (l, r);
                l += reverbAmount * wet.first;
                r += reverbAmount * wet.second;
            }

            left[start + i] = softClip (l);
            right[start + i] = softClip (r);
        }
    }
}

} // namespace morvint
