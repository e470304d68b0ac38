// Host-rate output: decimation of the oversampled voice, DC blocker, gain,
// the two shelves, the room and the soft clipper.

#include "EsrajEngine.h"
#include "OutputChain.h"

#include <algorithm>

namespace morvint
{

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
            decimator.processBlock (voice, count, host);
        }
        else
        {
            for (int i = 0; i < count; ++i)
                host[i] = tickVoice();
        }

        for (int i = 0; i < count; ++i)
        {
            const float g = dcBlocker.process (host[i]) * outputGain;

            const float bassL = bassShelf.process (0, g);
            const float bassR = bassShelf.process (1, g);
            float l = trebleShelf.process (0, bassL);
            float r = trebleShelf.process (1, bassR);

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
