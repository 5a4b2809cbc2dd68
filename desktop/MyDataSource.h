#pragma once
// Bollard's remote files for the desktop's file managers, by the clipboard (Copy) and by dragging rows out.
//
// Every Copy and every drag makes a new offer of the chosen rows; nothing is read from the server until a
// receiver asks for a format:
// - "FileGroupDescriptorW": the folders of the offer are walked on the server, and every file is described
//   (count, then 592 bytes per file, as the Windows shell lays it out);
// - "FileContents": nothing as a whole (the shell asks by index: OpenFileContents);
// - "Bollard_CFM": our own marker, which keeps our own drop target from taking the data;
// - "text/uri-list" and "x-special/gnome-copied-files", what Linux file managers take: the offer is walked,
//   every file downloaded by a download job (progress, Cancel) into a staging folder under its relative path,
//   and the file URLs of the chosen rows are the answer. A later request finds the copies there.
//
// File managers also ask while a drag merely passes over them, and clipboard watchers (the file managers' Paste
// items, clipboard histories) ask as soon as something is copied. Those requests get the URLs the files will
// have, without a download: during a drag on X11 until the button is released, and on the clipboard while
// Bollard is the active program (the user cannot be pasting elsewhere then). A receiver waits only so long for
// its data (Qt programs 5 s, GTK 3 ones 30 s); when a download took longer and nobody takes the files, the user
// is told, and the next drop or paste of the same rows finds them downloaded.
//
// An offer outlives neither the connection it came from nor this object: after a disconnection, or once this
// object is gone, its data objects answer nothing. Once no data object of an offer is left (the clipboard took
// another, a drag has ended) and a newer offer has taken its place, its copies are removed as soon as no receiver
// is reading them. One copy of every file staged is kept (until a disconnection or the exit) and copied into a
// new offer rather than fetched again.

#include "jobs/work/TransferList.h"

#include <QByteArray>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CListCtrlEx;
class CListingRecord;
class CMyIStream;
class CServerConnection;
class QPixmap;
class QWidget;

class CMyDataSource : public QObject
{
    Q_OBJECT

public:
    static constexpr std::size_t kFileDescriptorSize = 592;
    static constexpr std::uint32_t kDescriptorFlags = 0x407C;
    static constexpr std::uint32_t kNormalFileAttribute = 0x80;
    // Characters of the name field, terminator included.
    static constexpr std::size_t kDescriptorNameUnits = 260;

    // How a data object is used: the answers to a receiver differ (see above).
    enum class EUse
    {
        Plain,
        Clipboard,
        Drag,
    };

    // Dialogs (progress, messages) open over pDialogParent's window.
    CMyDataSource(CServerConnection& connection, QWidget* pDialogParent);
    ~CMyDataSource() override;

    // A new offer of the selected rows of the list, in list order. The data object is the caller's to hand to
    // the clipboard or a drag, which take it over.
    QMimeData* OfferSelection(const CListCtrlEx& list, EUse use = EUse::Plain);
    // The same for any records of the connection's server (the find dialog's results).
    QMimeData* Offer(const std::vector<const CListingRecord*>& vRecords, EUse use = EUse::Plain);
    // The items of the latest offer, folders expanded once a receiver has asked.
    const CTransferList& Items() const;

    // Copy: the selected rows onto the clipboard.
    void CopyToClipboard(const CListCtrlEx& list);
    // Drag out: the selected rows, copying only, with a picture of them; the drag's result is not used.
    void DragOut(CListCtrlEx& list);
    // The same for a data object of Offer(..., EUse::Drag), from any widget (the find dialog's results).
    void DragOut(QMimeData* pData, QWidget& source, const QPixmap& picture);
    // After a disconnection no offer can be delivered: the clipboard lets go of ours.
    void Invalidate();
    // The clipboard must not hold our data once we are gone (nor hand it to a clipboard manager at exit, which
    // would download everything).
    void ReleaseClipboard();
    // Whether the data object is one of ours.
    static bool IsOurs(const QMimeData* pData);

    // The shell's per-file content: a stream of the file at nIndex among the offer's files (folders skipped),
    // expanding the folders first. Null for -1 (all files), for an index beyond the files, and while another
    // stream is open (the control connection carries one transfer at a time). A stream whose transfer could
    // not be opened ends at once.
    std::unique_ptr<CMyIStream> OpenFileContents(int nIndex);

    // The descriptor of the list's files: 4-byte count, then one 592-byte block per file at its file index, one
    // block more than filled, all zero where not set.
    static QByteArray FileGroupDescriptor(const CTransferList& list);
    // The texts of the URL formats for a list of URLs.
    static QByteArray UriListText(const QList<QUrl>& urls);
    static QByteArray GnomeCopiedFilesText(const QList<QUrl>& urls);

    // A Direct Save receiver asked for the drag's file at uri (what it wrote into the proposal): the answer, "S"
    // (the download follows, once the answer has gone), "F" (not a local file: the receiver falls back) or "E"
    // (the user is told why).
    char SaveDirectly(const QMimeData& data, const QByteArray& uri);

    // For tests: how many times files were downloaded into the staging folder.
    int StagingRuns() const { return m_nStagingRuns; }
    // For tests: how long the copies of a replaced offer wait for their last reader (3 s unless set).
    static void SetRetireQuiet(std::chrono::milliseconds quiet);

    class CData;
    struct COffer;

private:
    friend class CData;
    QByteArray Render(COffer& offer, const QString& strFormat);
    // Walks the offer's folders on the server (once), on a worker while the UI waits with Cancel.
    bool Expand(COffer& offer);
    // The URLs of the offer's chosen rows; with fDownload, after the files are all in the staging folder
    // (empty when they could not all be fetched).
    QList<QUrl> FileUrls(COffer& offer, bool fDownload);
    bool Stage(COffer& offer);
    // Whether the files an earlier request downloaded are all still there as they came.
    static bool StagedCopiesIntact(const COffer& offer);
    // The same for the files of a list, in a folder.
    static bool CopiesIntact(const CTransferList& list, const QByteArray& folder);
    // Whether two walked lists name the same items with the same sizes and times, in the same order.
    static bool SameFiles(const CTransferList& a, const CTransferList& b);
    bool IsPreview(const COffer& offer) const;
    // Whether a drag of the offer may be saved directly: one file.
    static bool OffersDirectSave(const COffer& offer);
    char SaveDirectly(const std::shared_ptr<COffer>& pOffer, const QByteArray& uri);
    void DownloadDirectly(const COffer& offer, const QByteArray& path);
    // Moves the offer's copies into a folder beside it and leaves its own folder empty. The other folder's path
    // (empty when the move failed and the copies were removed).
    QByteArray SetAside(COffer& offer);
    // Gives local the content of the kept copy of the server file as it is now; false when there is none.
    bool LinkStagedCopy(const std::wstring& strServer, std::uint64_t nSize, std::uint64_t nModified,
                        const QByteArray& local);
    // Keeps a copy of a staged file, which outlives the offer's folder; one per server file.
    void KeepCopy(const std::wstring& strServer, std::uint64_t nSize, std::uint64_t nModified, const QByteArray& local);
    void ForgetKeptCopies();
    bool IsCurrent(const COffer& offer) const;

    CServerConnection& m_connection;
    QPointer<QWidget> m_pDialogParent;
    std::shared_ptr<COffer> m_pOffer;
    // Counts disconnections: an offer made before the latest one is stale.
    std::uint64_t m_nEpoch = 0;
    bool m_fStreamOpen = false;
    // One whole copy of every server file staged for this connection (its latest version), by server path, in a
    // folder of kept copies beside the offers' folders: offers link their files from there instead of fetching
    // them again.
    struct CKeptCopy
    {
        std::uint64_t nSize = 0;
        std::uint64_t nModified = 0;
        QByteArray path;
    };
    std::map<std::wstring, CKeptCopy> m_mapKept;
    std::uint64_t m_nKept = 0;
    int m_nStagingRuns = 0;
};

// The data object of one offer. It asks its data source for every format, and answers nothing once the source
// is gone.
class CMyDataSource::CData : public QMimeData
{
    Q_OBJECT

public:
    CData(CMyDataSource& source, std::shared_ptr<COffer> pOffer);
    ~CData() override;

    QStringList formats() const override;
    COffer& Offer() const { return *m_pOffer; }
    const std::shared_ptr<COffer>& SharedOffer() const { return m_pOffer; }

protected:
    QVariant retrieveData(const QString& strFormat, QMetaType type) const override;

private:
    QPointer<CMyDataSource> m_pSource;
    std::shared_ptr<COffer> m_pOffer;
};
