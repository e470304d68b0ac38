#include "CopyWarning.h"

#include "Faces.h"
#include "SmallFile.h"
#include "StateText.h"

#include <cstring>

namespace morvint
{

namespace
{
// Walks up from the running executable to the bundle folder that holds it.
std::optional<juce::File> ownBundle (juce::File file)
{
    for (;;)
    {
        if (file == file.getParentDirectory())
            return std::nullopt;

        if (file.hasFileExtension ("component;vst3;clap"))
            return file;

        file = file.getParentDirectory();
    }
}

bool isOtherCopy (const juce::File& candidate, const juce::File& own)
{
    return candidate.getFullPathName().isNotEmpty() && candidate.isDirectory()
           && ! candidate.getLinkedTarget().getFullPathName().equalsIgnoreCase (
               own.getLinkedTarget().getFullPathName());
}

// An Info.plist is a few kilobytes; nothing larger is read.
constexpr juce::int64 maxInfoPlistBytes = 1024 * 1024;

// A built bundle's property list holds up to about a hundred elements.
// It is read on the message thread, whose stack is large, so it may
// hold more than a saved state (about 130 KB of stack at this bound).
constexpr int maxInfoPlistElementStarts = 400;

// Apple's property lists carry a document type that names its DTD by an
// outside address. The text is parsed on its own, so nothing is ever
// fetched from there, and that line is dropped. A document type with
// declarations of its own refuses the file: JUCE expands its entities
// into elements, into further entities without bound, or into the
// contents of other files.
std::optional<juce::String> withoutOutsideDocumentType (const juce::String& text)
{
    const auto start = text.indexOfIgnoreCase ("<!DOCTYPE");

    if (start < 0)
        return text;

    const auto end = text.indexOfChar (start + 1, '>');

    if (end < 0 || text.substring (start + 1, end).containsAnyOf ("[<"))
        return std::nullopt;

    auto rest = text.substring (0, start) + text.substring (end + 1);

    if (rest.containsIgnoreCase ("<!DOCTYPE"))
        return std::nullopt;

    return rest;
}

// Without a DTD only XML's five named entities and character references
// exist. JUCE keeps any other name as text (or parses it again as
// elements), so a file that uses one is not well-formed and gives nothing.
bool isDefinedReference (const char* p) // p: just after the '&'
{
    for (const char* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        if (std::strncmp (p, name, std::strlen (name)) == 0)
            return true;

    if (*p++ != '#')
        return false;

    const bool hex = *p == 'x';
    const char* const digits = hex ? p + 1 : p;
    const char* end = digits;

    while (hex ? juce::CharacterFunctions::getHexDigitValue (static_cast<juce::juce_wchar> (*end)) >= 0
               : (*end >= '0' && *end <= '9'))
        ++end;

    return end != digits && *end == ';';
}

bool usesOnlyDefinedEntities (const juce::String& text)
{
    for (const char* p = text.toRawUTF8(); (p = std::strchr (p, '&')) != nullptr;)
        if (! isDefinedReference (++p))
            return false;

    return true;
}

// An Info.plist parsed from its text alone, with the bounds that every
// XML from outside gets, or nothing.
std::unique_ptr<juce::XmlElement> parsePlistText (const juce::String& fileText)
{
    const auto text = withoutOutsideDocumentType (fileText);

    if (! text.has_value() || ! usesOnlyDefinedEntities (*text))
        return {};

    return parseBoundedXml (*text, maxInfoPlistElementStarts);
}

// The bundle's "CFBundleShortVersionString", or nothing when its
// Info.plist cannot be read or says nothing of it.
juce::String bundleShortVersion (const juce::File& bundle)
{
    const auto text = readSmallFile (bundle.getChildFile ("Contents/Info.plist"), maxInfoPlistBytes);

    if (! text.has_value())
        return {};

    const auto root = parsePlistText (*text);

    if (root == nullptr)
        return {};

    const juce::XmlElement* dict = nullptr;

    for (auto* child : root->getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase ("dict"))
        {
            dict = child;
            break;
        }
    }

    if (dict == nullptr)
        return {};

    for (auto* entry : dict->getChildIterator())
    {
        if (entry->getTagName().equalsIgnoreCase ("key") && entry->getAllSubText() == "CFBundleShortVersionString")
        {
            if (auto* value = entry->getNextElement())
                return value->getAllSubText().trim();

            return {};
        }
    }

    return {};
}
} // namespace

InstallPlaces InstallPlaces::ofThisProcess()
{
    return { juce::File::getSpecialLocation (juce::File::currentExecutableFile), juce::File ("/Library/Audio/Plug-Ins"),
             juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Library/Audio/Plug-Ins") };
}

std::optional<OtherCopy> findOtherInstalledCopy (juce::AudioProcessor::WrapperType wrapper, const InstallPlaces& places)
{
    if (wrapper == juce::AudioProcessor::wrapperType_Standalone)
        return std::nullopt;

    const auto own = ownBundle (places.executable);

    if (! own.has_value())
        return std::nullopt;

    const auto rel = own->getParentDirectory().getFileName() + "/" + own->getFileName();

    for (const auto& root : { places.systemRoot, places.userRoot })
    {
        const auto candidate = root.getChildFile (rel);

        if (isOtherCopy (candidate, *own))
            return OtherCopy { candidate.getFullPathName(), bundleShortVersion (candidate) };
    }

    return std::nullopt;
}

juce::String copyWarningMessage (const OtherCopy& copy)
{
    juce::String text ("Another copy of the esraj");

    if (copy.version.isNotEmpty())
        text << " (" << copy.version << ")";

    text << " is installed in " << juce::File (copy.path).getParentDirectory().getFullPathName()
         << ". Your music software may load it instead of this one (" << ESRAJ_VERSION_STRING << ").";
    return text;
}

CopyWarning::CopyWarning() : howToFix ("How to fix", juce::URL (ESRAJ_HELP_URL)), close ("x")
{
    message.setFont (gui::font (1, 13.0f));
    message.setColour (juce::Label::textColourId, juce::Colour (0xffe9dcc8));
    message.setJustificationType (juce::Justification::centredLeft);
    message.setMinimumHorizontalScale (0.8f);

    howToFix.setFont (gui::font (2, 13.0f), false, juce::Justification::centred);
    howToFix.setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xffd8a660));

    close.setTitle ("Dismiss");
    close.onClick = [this] { dismiss(); };

    addAndMakeVisible (message);
    addAndMakeVisible (howToFix);
    addAndMakeVisible (close);
}

CopyWarning::~CopyWarning() = default;

void CopyWarning::dismiss()
{
    setVisible (false);
}

void CopyWarning::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (juce::Colour (0xeb17110d));
    g.fillRoundedRectangle (r, 10.0f);
    g.setColour (juce::Colour (0x99d8a660));
    g.drawRoundedRectangle (r, 10.0f, 1.0f);
}

void CopyWarning::resized()
{
    auto inner = getLocalBounds().reduced (14, 6);
    close.setBounds (inner.removeFromRight (28).withSizeKeepingCentre (28, 28));
    howToFix.setBounds (inner.removeFromRight (100));
    message.setBounds (inner);
}

} // namespace morvint
