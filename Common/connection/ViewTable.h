#pragma once
// A hash table keyed by string views, for the passes over long listings: the keys point into strings that
// outlive the table (the records being shown), so adding a key copies no text. The entries sit in one array in
// the order they were added; the index is a compact array of 8-byte slots (a tag of the hash and the entry's
// number) with linear probing, so that even a table of a hundred thousand keys is mostly looked up in the cache.
// Never removes. Hashes are FNV-1a, which can be extended one character at a time, so every beginning of a text
// can be hashed in one walk over it (HashStep).

#include <bit>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

template <class TChar, class TValue> class CViewTable
{
public:
    using TView = std::basic_string_view<TChar>;

    struct CEntry
    {
        TView key;
        TValue value;
    };

    static constexpr std::uint64_t kHashStart = 0xcbf29ce484222325ull;
    static std::uint64_t HashStep(std::uint64_t nHash, TChar c)
    {
        return (nHash ^ static_cast<std::uint64_t>(c)) * 0x100000001b3ull;
    }
    static std::uint64_t Hash(TView str)
    {
        std::uint64_t nHash = kHashStart;
        for (const TChar c : str)
            nHash = HashStep(nHash, c);
        return nHash;
    }

    // Null when the key is not in the table.
    TValue* Find(TView key, std::uint64_t nHash)
    {
        if (m_vSlots.empty()) return nullptr;
        for (size_t n = Home(nHash);; n = (n + 1) & m_nMask)
        {
            const std::uint64_t nSlot = m_vSlots[n];
            if (nSlot == 0) return nullptr;
            if (SlotTag(nSlot) == HashTag(nHash))
            {
                CEntry& entry = m_vEntries[Entry(nSlot)];
                if (entry.key == key) return &entry.value;
            }
        }
    }
    TValue* Find(TView key) { return Find(key, Hash(key)); }

    // The key's value, and whether it was added now (with value) or was there already.
    std::pair<TValue*, bool> Insert(TView key, std::uint64_t nHash, TValue value)
    {
        if ((m_vEntries.size() + 1) * 2 > m_vSlots.size()) Grow();
        for (size_t n = Home(nHash);; n = (n + 1) & m_nMask)
        {
            const std::uint64_t nSlot = m_vSlots[n];
            if (nSlot == 0)
            {
                m_vEntries.push_back(CEntry{key, std::move(value)});
                m_vSlots[n] = Slot(nHash, m_vEntries.size() - 1);
                return {&m_vEntries.back().value, true};
            }
            if (SlotTag(nSlot) == HashTag(nHash))
            {
                CEntry& entry = m_vEntries[Entry(nSlot)];
                if (entry.key == key) return {&entry.value, false};
            }
        }
    }
    std::pair<TValue*, bool> Insert(TView key, TValue value) { return Insert(key, Hash(key), std::move(value)); }

    // In the order they were added.
    const std::vector<CEntry>& Entries() const { return m_vEntries; }

private:
    // A slot: the low 32 bits of the hash, and the entry's number plus one (0: empty).
    static std::uint64_t Slot(std::uint64_t nHash, size_t nEntry)
    {
        return static_cast<std::uint64_t>(HashTag(nHash)) << 32 | (nEntry + 1);
    }
    static std::uint32_t HashTag(std::uint64_t nHash) { return static_cast<std::uint32_t>(nHash); }
    static std::uint32_t SlotTag(std::uint64_t nSlot) { return static_cast<std::uint32_t>(nSlot >> 32); }
    static size_t Entry(std::uint64_t nSlot) { return static_cast<size_t>(nSlot & 0xffffffffu) - 1; }
    // The home slot from the high bits, where FNV's multiplications have mixed in every character.
    size_t Home(std::uint64_t nHash) const { return static_cast<size_t>(nHash >> m_nShift); }

    void Grow()
    {
        m_vSlots.assign(m_vSlots.empty() ? 16 : m_vSlots.size() * 2, 0);
        m_nMask = m_vSlots.size() - 1;
        m_nShift = 64 - std::countr_zero(m_vSlots.size());
        for (size_t nEntry = 0; nEntry < m_vEntries.size(); ++nEntry)
        {
            const std::uint64_t nHash = Hash(m_vEntries[nEntry].key);
            size_t n = Home(nHash);
            while (m_vSlots[n] != 0)
                n = (n + 1) & m_nMask;
            m_vSlots[n] = Slot(nHash, nEntry);
        }
    }

    std::vector<CEntry> m_vEntries;
    std::vector<std::uint64_t> m_vSlots;
    size_t m_nMask = 0;
    int m_nShift = 64;
};
