#include "Faces.h"

#include "BinaryData.h"

#include <array>

namespace morvint::gui
{

struct Faces
{
    // Released from the last to the first (Bold first) with the record.
    std::array<juce::Typeface::Ptr, 4> typefaces;

    static std::shared_ptr<Faces> get();
};

std::shared_ptr<Faces> Faces::get()
{
    // Both live until the process exits; the pointer only ever refers weakly.
    static juce::SpinLock lock;
    static std::weak_ptr<Faces> current;

    const juce::SpinLock::ScopedLockType hold (lock);
    if (auto live = current.lock())
        return live;

    auto faces = std::make_shared<Faces>();
    faces->typefaces = {
        juce::Typeface::createSystemTypefaceFor (MorvintData::InterLight_ttf, MorvintData::InterLight_ttfSize),
        juce::Typeface::createSystemTypefaceFor (MorvintData::InterRegular_ttf, MorvintData::InterRegular_ttfSize),
        juce::Typeface::createSystemTypefaceFor (MorvintData::InterSemiBold_ttf, MorvintData::InterSemiBold_ttfSize),
        juce::Typeface::createSystemTypefaceFor (MorvintData::InterBold_ttf, MorvintData::InterBold_ttfSize),
    };
    current = faces;
    return faces;
}

std::shared_ptr<Faces> sharedFaces()
{
    return Faces::get();
}

juce::Font font (int faceIndex, float height)
{
    const auto faces = Faces::get();
    // JUCE 7 has no font-options class: the font is made from the typeface
    // (which gives it the face's name and style) with the requested height.
    juce::Font result (faces->typefaces[static_cast<size_t> (faceIndex)]);
    result.setHeight (height);
    return result;
}

} // namespace morvint::gui
