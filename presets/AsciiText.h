#pragma once

namespace morvint
{

// Only A-Z are folded: a locale-aware lower-casing would let other letters
// (a dotted capital I, say) turn into ASCII and match a name or extension.
constexpr unsigned char asciiLower (unsigned char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char> (c - 'A' + 'a') : c;
}

} // namespace morvint
