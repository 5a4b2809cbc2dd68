#pragma once
// The folder walks: a picked folder stands for its whole tree, so before a job moves or deletes anything, the
// folders of its list are expanded into their content, appended to the same list. Server folders are listed
// on the server, local folders read from the file system.
//
// Order: the first folder not yet expanded is always the next one, so the list ends up breadth-first: the
// caller's items, the content of the first of its folders, then of the next, then the folders of the second
// level in the order they were added, and so on. Relative paths join their parts with "/"; full paths use the
// side's own joining.
//
// Bounds: links to a folder above them and any folder that is one of its own ancestors (on the local side by
// device and inode, on the server side by the identity a machine listing gives) are left out; so is the content
// of folders deeper than kMaxWalkDepth below the caller's item, and any entry whose path outgrows the item fields.
// Server names that cannot name a local file ("..", "a/b", ...) are left out as well, and so are local entries
// that a transfer cannot read: FIFOs, sockets, devices and links that lead nowhere. What is left out is recorded
// in the list (CTransferList::GetLeftOut) for the job to name; the walk itself shows nothing.

#include "TransferList.h"

#include <functional>

// The content of a folder this many levels below the caller's item is not read.
inline constexpr int kMaxWalkDepth = 32;

struct CWalkOptions
{
    // Transfers follow links into what they point at; deletes never do, so that deleting a folder never
    // deletes what its links point to: a link is then an entry of its own (m_fLink set, not a folder).
    bool fFollowLinks = true;
    // Asked before each folder; the walk ends early when it returns true (the job's Cancel).
    std::function<bool()> fnStop;
    // Told of each server folder that could not be listed, right after the engine has said why.
    std::function<void(const CTransferItem& folder)> fnNotListed;
};

// Needs the list's server; does nothing without one. A folder that cannot be listed adds nothing and stays
// unexpanded; it is not tried again (the engine has said why; CWalkOptions::fnNotListed hears which folder).
void ExpandServerFolders(CTransferList& list, const CWalkOptions& options = {});
// Hidden entries are included. A folder that cannot be read adds nothing, stays unexpanded and is recorded.
void ExpandLocalFolders(CTransferList& list, const CWalkOptions& options = {});

// Whether a server link whose target text is strTarget, found in strFolder, leads to strFolder itself or to a
// folder above it (so that walking into it would never end). An empty target says nothing: false.
bool LinkLeadsAbove(const std::wstring& strFolder, const std::wstring& strTarget);
