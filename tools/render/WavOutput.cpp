/*
 * Writes a stereo WAV of known length by streaming samples into a uniquely named temporary file
 * beside the target, then syncing it to disk and renaming it over the target. The header is built
 * in open from the frame count given to the constructor, so write must deliver exactly that many
 * frames before commit accepts the file. Every failure goes through fail, which records the errno
 * text and discards the temporary file. Samples are stored either as raw 32-bit floats or scaled
 * to 24-bit little-endian integers, and checkOutputPath is run again at commit because the target
 * may have changed during the render.
 */
#include "WavOutput.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace morvint::render
{

namespace
{
// What the RIFF size counts besides the samples: "WAVE", "JUNK", "fmt " and
// the "data" chunk header.
constexpr uint64_t riffOverhead = wavHeaderBytes - 8;

// Two channels of bits / 8 bytes each: 6 bytes a frame at 24 bits, 8 at 32.
int frameBytes (int bits)
{
    return 2 * bits / 8;
}

uint8_t* put32 (uint8_t* p, uint32_t v)
{
    // Little-endian, low byte first: 0x12345678 is written as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        *p++ = static_cast<uint8_t> (v >> (8 * i));
    return p;
}

uint8_t* put16 (uint8_t* p, uint16_t v)
{
    *p++ = static_cast<uint8_t> (v);
    *p++ = static_cast<uint8_t> (v >> 8);
    return p;
}

uint8_t* putTag (uint8_t* p, const char* tag)
{
    std::memcpy (p, tag, 4);
    return p + 4;
}

void makeHeader (uint8_t* header, int rate, int bits, int64_t frames)
{
    // Fits in 32 bits because the constructor asserts frames <= maxWavFrames; 48000 frames at 24
    // bits give 288000 bytes.
    const auto dataBytes = static_cast<uint32_t> (frames * frameBytes (bits));
    auto* p = putTag (header, "RIFF");
    // RIFF's size counts every byte after its own 8: 96 header bytes plus the samples.
    p = put32 (p, static_cast<uint32_t> (riffOverhead + dataBytes));
    p = putTag (p, "WAVE");
    // Room that JUCE keeps free for a 64-bit header.
    p = putTag (p, "JUNK");
    p = put32 (p, 52);
    std::memset (p, 0, 52);
    p += 52;
    p = putTag (p, "fmt ");
    p = put32 (p, 16);
    p = put16 (p, bits == 32 ? 3 : 1); // IEEE float or integer PCM
    p = put16 (p, 2);
    p = put32 (p, static_cast<uint32_t> (rate));
    // Bytes a second, e.g. 48000 * 6 = 288000 at 24 bits; the next field is the bytes of one
    // frame.
    p = put32 (p, static_cast<uint32_t> (rate * frameBytes (bits)));
    p = put16 (p, static_cast<uint16_t> (frameBytes (bits)));
    p = put16 (p, static_cast<uint16_t> (bits));
    p = putTag (p, "data");
    put32 (p, dataBytes);
}

// Full scale as JUCE's writer scales it, so the samples match files written
// before: clipped, then rounded to 32 bits, of which 24 are kept.
int32_t toInt32 (float sample)
{
    const double s = sample;
    if (s <= -1.0)
        return std::numeric_limits<int32_t>::min();
    if (s >= 1.0)
        return std::numeric_limits<int32_t>::max();
    // Scales to the int32 range, so 0.5 comes to about 2^30; the 24-bit writer then drops the low
    // 8 bits.
    return juce::roundToInt (std::numeric_limits<int32_t>::max() * s);
}

juce::String describe (int errorNumber)
{
    return std::strerror (errorNumber);
}

// The permission bits of the regular file at `path`, if there is one.
std::optional<mode_t> permissionsOf (const juce::File& path)
{
    struct stat st
    {
    };
    // lstat does not follow a symbolic link, so a link, a missing path or any non-regular file
    // gives nullopt.
    if (::lstat (path.getFullPathName().toRawUTF8(), &st) != 0 || ! S_ISREG (st.st_mode))
        return std::nullopt;
    return st.st_mode & 0777;
}
} // namespace

int64_t maxWavFrames (int bits)
{
    // The RIFF size, 96 plus the data bytes, must fit in 32 bits: at 24 bits (4294967295 - 96) / 6
    // gives 715827866 frames, a little over four hours at 48 kHz.
    return static_cast<int64_t> ((std::numeric_limits<uint32_t>::max() - riffOverhead)
                                 / static_cast<uint64_t> (frameBytes (bits)));
}

juce::String checkOutputPath (const juce::File& target)
{
    struct stat st
    {
    };
    const auto path = target.getFullPathName();
    if (::lstat (path.toRawUTF8(), &st) != 0)
    {
        const int e = errno;
        // A missing path is fine because the rename creates it; any other lstat error is reported.
        return e == ENOENT ? juce::String() : path + ": " + describe (e);
    }
    if (S_ISLNK (st.st_mode))
        return path + " is a symbolic link: give the file's own path";
    if (! S_ISREG (st.st_mode))
        return path + " exists and is not a regular file";
    // The rename would replace a file that cp or a shell redirection refuses.
    if (::faccessat (AT_FDCWD, path.toRawUTF8(), W_OK, AT_EACCESS) != 0)
    {
        const int e = errno;
        return path + " is write-protected: " + describe (e);
    }
    return {};
}

WavOutput::WavOutput (juce::File targetToUse, int rateToUse, int bitsToUse, int64_t framesToWrite)
    : target (std::move (targetToUse)), rate (rateToUse), bits (bitsToUse), frames (framesToWrite)
{
    jassert (bits == 24 || bits == 32);
    jassert (frames >= 0 && frames <= maxWavFrames (bits));
}

WavOutput::~WavOutput()
{
    discard();
}

bool WavOutput::fail (const juce::String& what, int errorNumber)
{
    error = what + ": " + describe (errorNumber);
    discard();
    return false;
}

// Resets fd and the path, so later calls, including the destructor's after a commit or failure, do
// nothing.
void WavOutput::discard()
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
    if (! temporaryPath.empty())
        ::unlink (temporaryPath.c_str());
    temporaryPath.clear();
}

bool WavOutput::open()
{
    const auto folder = target.getParentDirectory();
    // O_EXCL refuses an existing name, so a collision with another random name retries, about a
    // hundred times at most; any other error fails at once.
    for (int attempt = 0; fd < 0; ++attempt)
    {
        const auto name = "." + target.getFileName() + "."
                          + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + ".part";
        temporaryPath = folder.getChildFile (name).getFullPathName().toStdString();
        fd = ::open (temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                     permissionsOf (target).value_or (0666));
        if (fd < 0)
        {
            const int e = errno;
            // Cleared before fail so that discard does not unlink a file with that name that this
            // object did not create.
            temporaryPath.clear();
            if (e != EEXIST || attempt > 100)
                return fail ("cannot create a file in " + folder.getFullPathName(), e);
        }
    }

    uint8_t header[wavHeaderBytes];
    makeHeader (header, rate, bits, frames);
    return writeBytes (header, sizeof header);
}

bool WavOutput::writeBytes (const uint8_t* data, size_t size)
{
    while (size > 0)
    {
        const auto n = ::write (fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // A write of zero bytes would loop forever, so it is reported as a full disk.
            const int e = n < 0 ? errno : ENOSPC;
            return fail ("cannot write " + target.getFullPathName(), e);
        }
        data += n;
        size -= static_cast<size_t> (n);
    }
    return true;
}

bool WavOutput::write (const juce::AudioBuffer<float>& block)
{
    if (fd < 0)
        return false;

    const int n = block.getNumSamples();
    if (framesWritten + n > frames)
        return fail ("cannot write " + target.getFullPathName() + " (more samples than the header holds)", EINVAL);

    // Reused across calls; frames are interleaved, left then right.
    bytes.resize (static_cast<size_t> (n * frameBytes (bits)));
    auto* p = bytes.data();
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c)
        {
            const float s = block.getSample (c, i);
            if (bits == 32)
            {
                uint32_t raw;
                std::memcpy (&raw, &s, sizeof raw);
                p = put32 (p, raw);
            }
            else
            {
                // The arithmetic shift keeps the top 24 bits, whose three low bytes are written
                // little-endian.
                const auto v = static_cast<uint32_t> (toInt32 (s) >> 8);
                *p++ = static_cast<uint8_t> (v);
                *p++ = static_cast<uint8_t> (v >> 8);
                *p++ = static_cast<uint8_t> (v >> 16);
            }
        }

    if (! writeBytes (bytes.data(), bytes.size()))
        return false;
    framesWritten += n;
    return true;
}

bool WavOutput::commit()
{
    if (fd < 0)
        return false;
    if (framesWritten != frames)
        return fail ("cannot write " + target.getFullPathName() + " (fewer samples than the header holds)", EINVAL);

    const auto where = "cannot write " + target.getFullPathName();
    // The file replaced keeps its permissions: a private file stays private.
    if (const auto mode = permissionsOf (target); mode && ::fchmod (fd, *mode) != 0)
    {
        const int e = errno;
        return fail (where, e);
    }
    if (::fsync (fd) != 0)
    {
        const int e = errno;
        return fail (where, e);
    }
    // errno is read at once, because close can report a write error deferred until now.
    const int closed = ::close (fd);
    const int closeError = errno;
    fd = -1;
    if (closed != 0)
        return fail (where, closeError);

    // Something else may have taken the path while the render ran.
    if (const auto problem = checkOutputPath (target); problem.isNotEmpty())
    {
        // The problem already names the path and reason, so it is stored as it stands rather than
        // through fail.
        error = problem;
        discard();
        return false;
    }
    if (::rename (temporaryPath.c_str(), target.getFullPathName().toRawUTF8()) != 0)
    {
        const int e = errno;
        return fail (where, e);
    }
    // The temporary name no longer exists, and clearing it keeps the destructor's discard from
    // unlinking whatever later takes that name.
    temporaryPath.clear();

    // Makes the rename itself durable; the file is in place either way.
    const int dir =
        ::open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is ignored: the render has already succeeded.
    if (dir >= 0)
    {
        ::fsync (dir);
        ::close (dir);
    }
    return true;
}

} // namespace morvint::render
