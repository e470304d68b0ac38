#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace morvint::gui
{

// The four embedded Inter faces (0 Light, 1 Regular, 2 SemiBold, 3 Bold),
// built when nobody holds them and shared by everybody who does.
struct Faces;

// The live set, built first when none is alive. Any thread.
std::shared_ptr<Faces> sharedFaces();

// A font of one of the four faces at the given height. An open editor holds
// the faces, so this does not parse the font files again.
juce::Font font (int faceIndex, float height);

} // namespace morvint::gui
