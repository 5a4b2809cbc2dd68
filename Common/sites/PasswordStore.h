#pragma once
// Site passwords in the desktop's keyring: the Secret Service (GNOME Keyring, KWallet, KeePassXC), reached through
// QtKeychain, which nothing else includes. One entry per site, keyed by its label exactly as it is stored, under
// one service name for both programs, as they share the site catalogue.
//
// UI thread only. Each call waits for the keyring in a local event loop: the windows repaint and timers run, the
// user's input to the windows that were already open is dropped (CInputBlocker), and a wait longer than the show
// delay opens "Please wait" with Cancel, for the desktop may be asking the user to unlock the keyring meanwhile.
// No wait outlasts the time limit; one that ends early (Cancel, the limit, the program leaving) gives NoAnswer,
// and the keyring's late answer is dropped.

#include <QString>

#include <chrono>
#include <string>

class CPasswordStore
{
public:
    static constexpr const char* kService = "Ravelin FTPClient";
    static constexpr std::chrono::milliseconds kShowDelay{500};
    static constexpr std::chrono::milliseconds kTimeLimit{120'000};
    // The busy dialog's object name, for tests.
    static constexpr const char* kDialogName = "KeyringWait";

    enum class EResult
    {
        Done,      // read (strPassword holds it), written or removed
        NotFound,  // no such entry, or the keyring stayed locked: a read cannot tell a refused unlock from nothing
        NoService, // no keyring answers (no session bus, no secret service), or not called on the UI thread
        Refused,   // the keyring would not: locked, access denied
        Failed,    // anything else
        NoAnswer,  // the user cancelled the wait, or it reached the time limit
    };
    struct CAnswer
    {
        EResult eResult = EResult::Failed;
        std::wstring strPassword;
        // Unless Done: what went wrong, for the user.
        std::wstring strReason;
    };

    // Whether a keyring service answers. Asks for an entry that cannot exist, which no keyring unlocks for.
    static bool IsAvailable();
    static CAnswer Read(const std::wstring& strLabel);
    // Creates the entry or replaces its password. The entry is labelled EntryLabel(strLabel) for the keyring's
    // own windows, where the keyring lets it be (the Secret Service); the lookup stays by service and key.
    static CAnswer Write(const std::wstring& strLabel, const std::wstring& strPassword);
    // "Ravelin FTPClient: Home" for the site "Home".
    static QString EntryLabel(const QString& strSiteLabel);
    // An entry that is not there is no error. The entry is read first, so that a locked keyring asks to be
    // unlocked: removing from a locked keyring quietly leaves the entry where it is.
    static CAnswer Remove(const std::wstring& strLabel);

    // For tests: the delay before the busy dialog and the time limit (kShowDelay and kTimeLimit unless set).
    static void SetWaits(std::chrono::milliseconds showDelay, std::chrono::milliseconds timeLimit);
};
