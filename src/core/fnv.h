// FNV-1a: a hash that stays the same across runs, builds and systems (unlike std::hash), for names made from a
// folder's path and for telling whether bytes changed. Not for security.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace qv {

inline constexpr std::uint64_t kFnv64Basis = 14695981039346656037ull;
inline constexpr std::uint32_t kFnv32Basis = 2166136261u;

// Over the units of a string (bytes, or UTF-16 units), each as its unsigned value; 32 or 64 bits as Hash is.
template <typename Hash, typename Units>
constexpr Hash Fnv1a(const Units& units, Hash basis)
{
    static_assert(sizeof(Hash) == 4 || sizeof(Hash) == 8);
    constexpr Hash prime = sizeof(Hash) == 8 ? static_cast<Hash>(1099511628211ull) : static_cast<Hash>(16777619u);
    Hash hash = basis;
    for (auto unit : units) {
        hash ^= static_cast<Hash>(static_cast<std::make_unsigned_t<decltype(unit)>>(unit));
        hash *= prime;
    }
    return hash;
}

inline std::uint64_t Fnv1a64(std::string_view bytes) { return Fnv1a<std::uint64_t>(bytes, kFnv64Basis); }
inline std::uint32_t Fnv1a32(std::string_view bytes) { return Fnv1a<std::uint32_t>(bytes, kFnv32Basis); }

// The part of a name that tells one program folder from another: the 32-bit hash of its path in 8 lower-case hex
// digits (the backup schedule's "quorvel-backup-…", the logon entry's "quorvel-panel-…").
inline std::string FolderTag(std::string_view location)
{
    std::uint32_t hash = Fnv1a32(location);
    std::string tag(8, '0');
    for (int i = 7; i >= 0; --i, hash >>= 4)
        tag[static_cast<std::size_t>(i)] = "0123456789abcdef"[hash & 0xf];
    return tag;
}

} // namespace qv
