#include "CopyWarning.h"

#include "Faces.h"
#include "SmallFile.h"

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
        return candidate.getFullPathName().isNotEmpty()
            && candidate.isDirectory()
            && ! candidate.getLinkedTarget().getFullPathName()
                     .equalsIgnoreCase (own.getLinkedTarget().getFullPathName());
    }

    // An Info.plist is a few kilobytes; nothing larger is read.
    constexpr juce::int64 maxInfoPlistBytes = 1024 * 1024;

    // JUCE's XML parser recurses once per nesting level without a limit of
    // its own, and nothing nests deeper than the text has element starts ('<'
    // not followed by '/'). An Info.plist holds a few dozen.
    constexpr int maxPlistElementStarts = 1000;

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

    // Parses an Info.plist from its text alone, or gives nothing for text that
    // JUCE's parser could mishandle: a document type of its own (above), bytes
    // that are not UTF-8 (the parser steps over a malformed sequence by its
    // lead byte alone), too many element starts, or a processing instruction
    // other than the XML declaration at the start (inside an element, one
    // followed by text makes the parser loop forever). A parse that reports
    // any error, such as an entity nothing defines, gives nothing too.
    std::unique_ptr<juce::XmlElement> parsePlistText (const juce::String& fileText)
    {
        const auto text = withoutOutsideDocumentType (fileText);

        if (! text.has_value())
            return {};

        const auto* begin = text->toRawUTF8();
        const auto numBytes = text->getNumBytesAsUTF8();

        if (! juce::CharPointer_UTF8::isValidString (begin, static_cast<int> (numBytes)))
            return {};

        const char* declaration = begin;

        while (juce::CharacterFunctions::isWhitespace (*declaration))
            ++declaration;

        if (std::strncmp (declaration, "<?xml", 5) != 0)
            declaration = nullptr;

        int elementStarts = 0;

        for (const char* p = begin; *p != 0; ++p)
        {
            if (*p != '<' || p[1] == '/')
                continue;

            if ((p[1] == '?' && p != declaration) || ++elementStarts > maxPlistElementStarts)
                return {};
        }

        // Zeros after the text: after a character reference left open at the
        // end (such as "&#x7") the parser steps past the terminating zero.
        juce::MemoryBlock padded (begin, numBytes);
        padded.setSize (numBytes + 16, true);

        // Made from text, the document has no source to open anything else by.
        juce::XmlDocument document (juce::String::fromUTF8 (static_cast<const char*> (padded.getData()),
                                                            static_cast<int> (padded.getSize())));
        auto root = document.getDocumentElement();

        if (document.getLastParseError().isNotEmpty())
            return {};

        return root;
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
            if (entry->getTagName().equalsIgnoreCase ("key")
                && entry->getAllSubText() == "CFBundleShortVersionString")
            {
                if (auto* value = entry->getNextElement())
                    return value->getAllSubText().trim();

                return {};
            }
        }

        return {};
    }
}

InstallPlaces InstallPlaces::ofThisProcess()
{
    return { juce::File::getSpecialLocation (juce::File::currentExecutableFile),
             juce::File ("/Library/Audio/Plug-Ins"),
             juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Library/Audio/Plug-Ins") };
}

std::optional<OtherCopy> findOtherInstalledCopy (juce::AudioProcessor::WrapperType wrapper,
                                                 const InstallPlaces& places)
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

CopyWarning::CopyWarning()
    : howToFix ("How to fix", juce::URL (ESRAJ_HELP_URL)),
      close ("x")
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
