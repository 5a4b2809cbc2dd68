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
// Server links, for a transfer: what a link leads to is settled before it is taken in. A link whose target is a
// plain entry of the same listing is that entry's kind; any other is asked of the server (see CLinkProbe). A
// link to a file is added as a file (the link's name, the file's size), a link that leads nowhere is left out.
// No server folder is entered twice: each is known by the path it was reached by, by where the server says it
// is after CWD, and by its MLSD "unique" fact; a link to a folder the walk knows already is not followed, and
// neither is one to the folder it lies in or above.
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
    // Transfers follow links to what they point at; deletes never do, so that deleting a folder never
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
// The caller's server links for a transfer: each becomes the file or folder it leads to, or is left out (and
// recorded) when it leads nowhere. ExpandServerFolders does this too; a job calls it first to ask about the
// right kind of item. Needs the list's server.
void ResolveServerLinks(CTransferList& list);
// Hidden entries are included. A folder that cannot be read adds nothing, stays unexpanded and is recorded.
void ExpandLocalFolders(CTransferList& list, const CWalkOptions& options = {});

// Whether a server link whose target text is strTarget, found in strFolder, leads to strFolder itself or to a
// folder above it (so that walking into it would never end). An empty target says nothing: false.
bool LinkLeadsAbove(const std::wstring& strFolder, const std::wstring& strTarget);
