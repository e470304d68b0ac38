/*
 * Reads a small file whole into memory, giving nothing for anything but a regular file of at most
 * maxBytes; readSmallFile then decodes those bytes as text. On Windows the check and read go
 * through juce::File. Elsewhere the path is checked with stat, opened non-blocking, checked again
 * with fstat on the descriptor, then read in chunks until end of file or until the bound is
 * passed. The optional `unreadable` flag tells failures to look at, open or read the file apart
 * from files that are missing, too large or not regular.
 */
#include "SmallFile.h"

#if ! JUCE_WINDOWS
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace morvint
{

#if JUCE_WINDOWS

std::optional<juce::MemoryBlock> readSmallFileBytes (const juce::File& file, juce::int64 maxBytes, bool* unreadable)
{
    juce::MemoryBlock data;
    const bool small = file.existsAsFile() && file.getSize() <= maxBytes;
    const bool read = small && file.loadFileAsData (data);
    // A missing or oversized file leaves the flag false; only a failed load of a small existing
    // file sets it.
    if (unreadable != nullptr)
        *unreadable = small && ! read;
    if (! read)
        return std::nullopt;

    return data;
}

#else

namespace
{
bool isSmallRegularFile (const struct stat& st, juce::int64 maxBytes) noexcept
{
    // A negative size is refused along with one above the bound, so the comparison never passes on
    // a bogus value.
    return S_ISREG (st.st_mode) && st.st_size >= 0 && st.st_size <= maxBytes;
}
} // namespace

std::optional<juce::MemoryBlock> readSmallFileBytes (const juce::File& file, juce::int64 maxBytes, bool* unreadable)
{
    bool failed = false;
    // With no flag given, results land in a local, so the code below can always write through the
    // pointer.
    if (unreadable == nullptr)
        unreadable = &failed;
    *unreadable = false;

    // A file that is not there is no failure; one that cannot be looked at,
    // opened or read is.
    const auto failure = [unreadable] {
        *unreadable = errno != ENOENT;
        return std::nullopt;
    };

    const auto path = file.getFullPathName();
    struct stat st
    {
    };

    // failure() reads errno straight after the failed call, so ENOENT here means the path is
    // missing.
    if (::stat (path.toRawUTF8(), &st) != 0)
        return failure();
    if (! isSmallRegularFile (st, maxBytes))
        return std::nullopt;

    // Non-blocking, and checked again on the open descriptor, in case the
    // name was swapped for something else in between.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return failure();

    juce::MemoryBlock data;
    // If the descriptor is not a small regular file, nothing is read and the flag stays false.
    bool ok = ::fstat (fd, &st) == 0 && isSmallRegularFile (st, maxBytes);

    if (ok)
    {
        char buffer[8192];

        for (;;)
        {
            const auto n = ::read (fd, buffer, sizeof (buffer));

            // A read cut short by a signal is retried rather than treated as an error.
            if (n < 0 && errno == EINTR)
                continue;

            if (n < 0)
            {
                *unreadable = true;
                ok = false;
                break;
            }

            if (n == 0)
                break;

            data.append (buffer, static_cast<size_t> (n));

            // The file may grow while it is read.
            if (static_cast<juce::int64> (data.getSize()) > maxBytes)
            {
                ok = false;
                break;
            }
        }
    }

    ::close (fd);

    if (! ok)
        return std::nullopt;

    return data;
}

#endif

std::optional<juce::String> readSmallFile (const juce::File& file, juce::int64 maxBytes)
{
    const auto data = readSmallFileBytes (file, maxBytes);
    if (! data.has_value())
        return std::nullopt;

    // Missing, rejected and unreadable files all give nothing here alike.
    return juce::String::createStringFromData (data->getData(), static_cast<int> (data->getSize()));
}

} // namespace morvint
