#pragma once

#include "EsrajEngine.h"

namespace morvint
{

// The body for one voice tick: the nine modes, the direct path, the body
// high-pass and the output low-pass, for body input x (strings plus
// tarabs). Returns the low-passed voice, before the bow noise is added.
float runBody (EsrajEngine& engine, float x);

} // namespace morvint
