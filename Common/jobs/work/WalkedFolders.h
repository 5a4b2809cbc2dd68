#pragma once
// The server folders one walk has taken in, by every name the server gave them: the path it reached them by or
// the path the server says they are at after CWD (links resolved), and the MLSD "unique" fact. A folder known by
// any of these is not entered again, so that a walk over a tree with links ends and reads each folder once.

#include <string>
#include <unordered_set>
#include <vector>

class CWalkedFolders
{
public:
    // strId may be empty (no identity known).
    bool Knows(const std::wstring& strPath, const std::wstring& strId) const;
    void Add(const std::wstring& strPath, const std::wstring& strId);

    // The parts of a "/" path with "." dropped and ".." taking one part back (never above the start).
    static std::vector<std::wstring> NormalisedParts(const std::wstring& strPath);
    // strPath with "." dropped, ".." taking one part back, no doubled or trailing "/"; "/" for the root.
    static std::wstring Normalised(const std::wstring& strPath);
    // Whether strPath is strFolder or one of the folders above it (both server paths).
    static bool IsSameOrAbove(const std::wstring& strPath, const std::wstring& strFolder);

private:
    std::unordered_set<std::wstring> m_setPaths;
    std::unordered_set<std::wstring> m_setIds;
};
