#pragma once
// What the program that opens the find dialog (CFindDlg) offers it. The dialog is shared by both programs and
// knows neither of their views; each view hands it one of these, and the dialog calls it on the UI thread, only
// while no search runs (the search thread holds the connection then).
//
// Desktop: GoToItem is the view's go-to-item; CopyFound and DragFound fill the view's shell data source with the
// records (as transfer items: folder flag, display name, folder path joined with the display name, size, time;
// CRemoteOperations::AddRecord makes exactly that item) and put it on the clipboard, or start a copy-only drag
// from it. Handheld: GoToItem selects in the remote pane (the pane on screen is not changed); CopyFound replaces
// the view's clipboard list with the records and marks the remote list as its source, so that a later Paste in
// the local pane downloads them; there is no drag.
//
// A host that cannot copy or drag (yet) says so, and the dialog greys what would otherwise do nothing.

#include "connection/ListingRecord.h"

#include <QString>

#include <string>
#include <vector>

// The last search of a connection, kept by the host so that Find opens again as it was left: the query, its
// options, the matches in row order with the folder each was found in, and what the progress line said at the end.
// The host empties it when the connection ends.
struct CFindMemory
{
    bool fKept = false;
    std::wstring strSearch;
    bool fSubfolders = true;
    bool fMatchCase = false;
    bool fWholeWord = false;
    std::vector<CListingRecord> vResults;
    std::vector<std::wstring> vParents;
    QString strEnd;

    void Clear() { *this = CFindMemory(); }
};

class IFindHost
{
public:
    virtual ~IFindHost() = default;

    // Shows strFolder in the remote list, reading it from the server only when it is not the current folder, and
    // selects and reveals the first row whose text is strRawName (after the first selected row, or from the top
    // when none is selected; without wrapping). The dialog closes with OK afterwards.
    virtual void GoToItem(const std::wstring& strFolder, const std::wstring& strRawName) = 0;

    // Copy Selected: vRecords are the selected matches in row order (never empty). Their folder path is where
    // each was found.
    virtual bool CanCopyFound() const { return false; }
    virtual void CopyFound(const std::vector<CListingRecord>& /*vRecords*/) {}

    // Dragging matches out of the result list (desktop): starts a copy-only drag of vRecords and returns when the
    // drag has ended.
    virtual bool CanDragFound() const { return false; }
    virtual void DragFound(const std::vector<CListingRecord>& /*vRecords*/) {}

    // Where the last search of the connection is kept between openings of the dialog; null keeps nothing.
    virtual CFindMemory* FindMemory() { return nullptr; }
};
