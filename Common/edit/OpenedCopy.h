#pragma once
// One copy of a server file that Open downloaded and handed to the desktop's program: where it is, where on which
// server it came from, and what is known of it on both sides.

#include "FileLook.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CServerConnection;

struct COpenedCopy
{
    std::string strLocal;      // the copy's path, its bytes
    std::wstring strLocalWide; // the same as jobs keep paths
    QString strWatchFile;      // as the watcher knows it; empty when Qt cannot spell it
    QString strWatchFolder;
    std::wstring strServerKey;
    std::wstring strHost;
    std::wstring strServer; // host, and ":port" unless 21; empty in a record from before it was kept
    std::wstring strSite;   // the site's label; empty in a record from before it was kept
    std::wstring strServerFolder;
    std::wstring strName;
    CFileLook synced; // the content the server was last known to have (downloaded or uploaded)
    CFileLook seen;   // the file as it was last looked at
    // The server's file as it was last known: its size and time (FILETIME ticks; 0 when the time is not known).
    std::int64_t nServerSize = 0;
    std::uint64_t nServerModified = 0;
    bool fChanged = false; // noticed, not yet looked at
    bool fAsking = false;

    std::wstring ServerPath() const;
    // The site for the user: its label, with the server unless the label names it already ("Home
    // (ftp.example.org:2121)", "ann@ftp.example.org:2121"). Two sites on one host read apart.
    QString SiteText() const;
    // "/docs/notes.txt on Home (ftp.example.org)", as the questions and messages list a copy.
    QString Where() const;
    // The folder that Keep puts it in, below the keep folder: named after the site.
    std::wstring KeepName() const { return strSite.empty() ? strHost : strSite; }
    std::wstring AlwaysKey() const { return strServerKey + L"\n" + ServerPath(); }

    // The server's identity as the copies keep it: user, host and port.
    static std::wstring ServerKeyOf(const CServerConnection& connection);
    // The folder of a local path (its bytes).
    static std::string FolderOf(const std::string& strPath);
    // Texts for people: bytes of names that were not UTF-8 show as their Latin-1 characters.
    static QString Readable(const std::wstring& str);
};

// The copies of a view, by their local path's bytes.
using TOpenedCopies = std::map<std::string, std::unique_ptr<COpenedCopy>>;
