// ftp:// addresses: what each text gives, or the one message that refuses it; where its path may lead; which
// stored site it matches and the record it logs on with.

#include "links/FtpLink.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace
{

struct CParsed
{
    std::wstring strHost;
    int nPort;
    std::wstring strUser;
    std::optional<std::wstring> strPassword;
    std::wstring strPath;
    bool fAnonymous;
};

TEST(FtpLinkTest, ReadsHostPortUserPasswordAndPath)
{
    const struct
    {
        const char* pszText;
        CParsed parsed;
    } kCases[] = {
        {"ftp://ann@example.org:2121/pub/", {L"example.org", 2121, L"ann", std::nullopt, L"pub/", false}},
        {"ftp://example.org", {L"example.org", 21, L"", std::nullopt, L"", true}},
        {"ftp://example.org/", {L"example.org", 21, L"", std::nullopt, L"", true}},
        {"FTP://Example.ORG/Pub", {L"example.org", 21, L"", std::nullopt, L"Pub", true}},
        // Blanks around a pasted link; an empty port is the default one.
        {"  ftp://example.org:/a \n", {L"example.org", 21, L"", std::nullopt, L"a", true}},
        // Percent-decoded user, password and path; "%2F" at the front makes the path absolute.
        {"ftp://us%40er:p%3Aw%20d@h/a%20b/c%C3%A9.txt", {L"h", 21, L"us@er", L"p:w d", L"a b/c\u00e9.txt", false}},
        {"ftp://h/%2Fetc/", {L"h", 21, L"", std::nullopt, L"/etc/", true}},
        // Bytes that are not UTF-8 stay those bytes, as server names do.
        {"ftp://h/caf%E9", {L"h", 21, L"", std::nullopt, L"caf\uF7E9", true}},
        // The transfer type is the program's business; query and fragment are no part of an FTP path.
        {"ftp://h/file.bin;type=i", {L"h", 21, L"", std::nullopt, L"file.bin", true}},
        {"ftp://h/dir;TYPE=d", {L"h", 21, L"", std::nullopt, L"dir", true}},
        {"ftp://h/a?x=1#top", {L"h", 21, L"", std::nullopt, L"a", true}},
        // "user:" says the password is empty; "user" that there is none, and an empty user is anonymous.
        {"ftp://ann:@h/", {L"h", 21, L"ann", L"", L"", false}},
        {"ftp://@h/", {L"h", 21, L"", std::nullopt, L"", true}},
        {"ftp://anonymous@h/", {L"h", 21, L"anonymous", std::nullopt, L"", true}},
        {"ftp://anonymous:me%40example.org@h/", {L"h", 21, L"anonymous", L"me@example.org", L"", false}},
        // IPv6 literals in brackets, with a zone.
        {"ftp://[::1]:2121/pub/", {L"::1", 2121, L"", std::nullopt, L"pub/", true}},
        {"ftp://ann@[fe80::1%25eth0]/", {L"fe80::1%eth0", 21, L"ann", std::nullopt, L"", false}},
        // A host beyond ASCII in the form the resolver takes.
        {"ftp://b\u00fccher.example/", {L"xn--bcher-kva.example", 21, L"", std::nullopt, L"", true}},
        // Typed without the scheme.
        {"example.org", {L"example.org", 21, L"", std::nullopt, L"", true}},
        {"example.org:2121/pub/", {L"example.org", 2121, L"", std::nullopt, L"pub/", true}},
        {"ann@example.org/x", {L"example.org", 21, L"ann", std::nullopt, L"x", false}},
        {"ann:secret@example.org/x", {L"example.org", 21, L"ann", L"secret", L"x", false}},
        {"localhost", {L"localhost", 21, L"", std::nullopt, L"", true}},
        {"localhost:2121", {L"localhost", 2121, L"", std::nullopt, L"", true}},
        {"[::1]:65535", {L"::1", 65535, L"", std::nullopt, L"", true}},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszText);
        QString strError;
        const auto link = CFtpLink::Parse(QString::fromUtf8(c.pszText), &strError);
        ASSERT_TRUE(link.has_value()) << strError.toStdString();
        EXPECT_EQ(link->Host(), c.parsed.strHost);
        EXPECT_EQ(link->Port(), c.parsed.nPort);
        EXPECT_EQ(link->User(), c.parsed.strUser);
        EXPECT_EQ(link->Password(), c.parsed.strPassword);
        EXPECT_EQ(link->Path(), c.parsed.strPath);
        EXPECT_EQ(link->IsAnonymous(), c.parsed.fAnonymous);
    }
}

TEST(FtpLinkTest, RefusesWhatCannotBeAnFtpLogonWithOneMessage)
{
    const QString kNoHost =
        QStringLiteral("The address names no server: write it as ftp://host/ or ftp://user@host:port/folder/.");
    const QString kControl = QStringLiteral(
        "The address holds a control character (such as a line break), which an FTP command cannot carry.");
    const QString kBadEscape = QStringLiteral("The address holds a \"%\" that is not followed by two hexadecimal "
                                              "digits: a \"%\" itself must be written as %25.");
    const struct
    {
        const char* pszText;
        QString strError;
    } kCases[] = {
        {"", QStringLiteral("Type the address of an FTP server, such as ftp://user@host/folder/.")},
        {"http://example.org/", QStringLiteral("Only ftp:// addresses can be opened, not http: addresses.")},
        {"mailto:ann@example.org", QStringLiteral("Only ftp:// addresses can be opened, not mailto: addresses.")},
        {"HTTPS://example.org/", QStringLiteral("Only ftp:// addresses can be opened, not https: addresses.")},
        {"gopher://example.org/", QStringLiteral("Only ftp:// addresses can be opened, not gopher: addresses.")},
        {"sftp://ann@example.org/", QStringLiteral("sftp:// addresses are for SSH file transfer, which this program "
                                                   "does not speak: only ftp:// addresses can be opened.")},
        {"ftps://example.org/", QStringLiteral("ftps:// (FTP over implicit TLS) is not supported: open the address "
                                               "as ftp://, which uses TLS when the server offers it.")},
        {"ftp://", kNoHost},
        {"ftp:///pub/", kNoHost},
        {"ftp:example.org/pub", kNoHost},
        {"ftp://ann@/pub", kNoHost},
        {"ftp://h:0/", QStringLiteral("The port \"0\" is not a number from 1 to 65535.")},
        {"ftp://h:65536/", QStringLiteral("The port \"65536\" is not a number from 1 to 65535.")},
        {"ftp://h:99999999999/", QStringLiteral("The port \"99999999999\" is not a number from 1 to 65535.")},
        {"ftp://h:-1/", QStringLiteral("The port \"-1\" is not a number from 1 to 65535.")},
        {"ftp://h:ftp/", QStringLiteral("The port \"ftp\" is not a number from 1 to 65535.")},
        {"ftp://[::1]:70000/", QStringLiteral("The port \"70000\" is not a number from 1 to 65535.")},
        {"ftp://::1/", QStringLiteral("An IPv6 address must be written in brackets, as in ftp://[::1]:21/.")},
        {"ftp://[::1/", QStringLiteral("The IPv6 address lacks its closing \"]\".")},
        {"ftp://[nonsense]/", QStringLiteral("\"[nonsense]\" is not a valid server name.")},
        {"ftp://exa mple.org/", QStringLiteral("\"exa mple.org\" is not a valid server name.")},
        {"ftp://ann:p@ss@h/", QStringLiteral("The address holds more than one \"@\": an \"@\" in the user name or "
                                             "password must be written as %40.")},
        {"ftp://:secret@h/", QStringLiteral("The address has a password but no user name.")},
        // Line breaks would end the FTP command early and start another one on the server.
        {"ftp://h/a%0D%0ADELE%20b", kControl},
        {"ftp://ann%0A:x@h/", kControl},
        {"ftp://ann:x%0D@h/", kControl},
        {"ftp://h/a%00b", kControl},
        {"ftp://h/a\tb", kControl},
        // A "%" that starts no escape, in any part: a password so mistyped would only fail at the server.
        {"ftp://ann:pa%zzss@h/", kBadEscape},
        {"ftp://ann:50%@h/", kBadEscape},
        {"ftp://an%n@h/", kBadEscape},
        {"ftp://h/100%/", kBadEscape},
        // The zone of an IPv6 address is decoded too.
        {"ftp://[fe80::1%25%0D%0Aeth0]/", kControl},
        {"ftp://ann:x@[fe80::1%25eth0%0A]:2121/pub/", kControl},
        {"ftp://[fe80::1%25eth%7F0]/", kControl},
        // What the record that the logon is made from cannot hold.
        {"ftp://ann:"
         "pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp@h/",
         QStringLiteral("The password is too long: at most 95 characters fit.")},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszText);
        QString strError;
        EXPECT_FALSE(CFtpLink::Parse(QString::fromUtf8(c.pszText), &strError).has_value());
        EXPECT_EQ(strError, c.strError);
    }
}

TEST(FtpLinkTest, ThePasswordOfAnAddressAsWrittenIsMaskedInPlaceAndNothingElse)
{
    const struct
    {
        const char* pszText;
        const char* pszMasked; // null: left as it was
    } kCases[] = {
        {"ftp://ann:secret@h/pub/", "ftp://ann:******@h/pub/"},
        {"FTP://ann:s%40cr%3At@h:2121", "FTP://ann:**********@h:2121"},
        {"  ann:pw@h/x", "  ann:**@h/x"},
        {"ftp://ann:pw@[fe80::1%25eth0]:21/a:b@c", "ftp://ann:**@[fe80::1%25eth0]:21/a:b@c"},
        // Refused by the parser, but a password all the same.
        {"ftp://ann:p@ss@h/", "ftp://ann:****@h/"},
        {"ftp://ann:pw@h?q=x:y@z", "ftp://ann:**@h?q=x:y@z"},
        // No password: the colon of a port or of the path, an empty password, no user.
        {"ftp://ann@h:2121/a:b@c/", nullptr},
        {"ftp://ann:@h/", nullptr},
        {"ftp://h/pub/x:y@z", nullptr},
        {"ftp://[::1]:21/", nullptr},
        {"", nullptr},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszText);
        std::string strText = c.pszText;
        EXPECT_EQ(CFtpLink::MaskPasswordInPlace(strText.data()), c.pszMasked != nullptr);
        EXPECT_EQ(strText, c.pszMasked != nullptr ? c.pszMasked : c.pszText);
    }
    EXPECT_FALSE(CFtpLink::MaskPasswordInPlace(nullptr));
}

TEST(FtpLinkTest, APathIsTriedFromTheLogonFolderThenFromTheRootAndAFileInItsFolder)
{
    const struct
    {
        const char* pszText;
        const wchar_t* pszHome;
        std::vector<std::wstring> vFolders;
        std::wstring strItem;
        std::vector<std::wstring> vItemFolders;
    } kCases[] = {
        {"ftp://h/", L"/home/ann", {}, L"", {}},
        {"ftp://h/pub/", L"/home/ann", {L"/home/ann/pub", L"/pub"}, L"", {}},
        {"ftp://h/pub/sub//", L"/", {L"/pub/sub"}, L"", {}},
        {"ftp://h/pub/readme.txt",
         L"/home/ann",
         {L"/home/ann/pub/readme.txt", L"/pub/readme.txt"},
         L"readme.txt",
         {L"/home/ann/pub", L"/pub"}},
        {"ftp://h/readme.txt",
         L"/home/ann",
         {L"/home/ann/readme.txt", L"/readme.txt"},
         L"readme.txt",
         {L"/home/ann", L"/"}},
        {"ftp://h/readme.txt", L"/", {L"/readme.txt"}, L"readme.txt", {L"/"}},
        {"ftp://h/%2Fetc/motd", L"/home/ann", {L"/etc/motd"}, L"motd", {L"/etc"}},
        {"ftp://h/%2Fmotd", L"/home/ann", {L"/motd"}, L"motd", {L"/"}},
        // A failed PWD leaves no logon folder: the root is all there is to try.
        {"ftp://h/pub/a", L"", {L"/pub/a"}, L"a", {L"/pub"}},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszText);
        const auto link = CFtpLink::Parse(QString::fromUtf8(c.pszText));
        ASSERT_TRUE(link.has_value());
        EXPECT_EQ(link->FolderCandidates(c.pszHome), c.vFolders);
        EXPECT_EQ(link->ItemName(), c.strItem);
        EXPECT_EQ(link->ItemFolderCandidates(c.pszHome), c.vItemFolders);
    }
}

TEST(FtpLinkTest, AStoredSiteOfTheSameServerAndUserLendsItsRecord)
{
    CSiteRecord stored;
    stored.SetLabel(L"Work");
    stored.SetHost(L" Example.ORG ");
    stored.SetPort(2121);
    stored.SetLogin(L"ann");
    stored.SetPassword(L"stored");
    stored.SetPassive(false);
    stored.SetTimeout(33);
    CSiteRecord anonymous;
    anonymous.SetHost(L"[::1]");
    anonymous.SetAnonymous(true);
    anonymous.SetLogin(L"ann");

    const struct
    {
        const char* pszText;
        const CSiteRecord* pSite;
        bool fSame;
    } kCases[] = {
        {"ftp://ann@example.org:2121/", &stored, true},
        {"ftp://ann:other@EXAMPLE.org:2121/x", &stored, true},
        {"ftp://ann@example.org/", &stored, false},      // another port
        {"ftp://Ann@example.org:2121/", &stored, false}, // another user
        {"ftp://example.org:2121/", &stored, false},     // anonymous
        {"ftp://ann@example.net:2121/", &stored, false}, // another host
        {"ftp://[::1]/", &anonymous, true},              // anonymous both
        {"ftp://ANONYMOUS@[::1]/", &anonymous, true},
        {"ftp://ann@[::1]/", &anonymous, false}, // its login is not used
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszText);
        const auto link = CFtpLink::Parse(QString::fromUtf8(c.pszText));
        ASSERT_TRUE(link.has_value());
        EXPECT_EQ(link->IsSameServerAndUser(*c.pSite), c.fSame);
    }

    // The stored site's settings stay (label, passive mode, time-out); the address's password wins.
    const auto link = CFtpLink::Parse(QStringLiteral("ftp://ann:other@example.org:2121/x"));
    ASSERT_TRUE(link.has_value());
    CSiteRecord record;
    ASSERT_TRUE(link->MakeRecord(&stored, record));
    EXPECT_EQ(record.GetLabel(), L"Work");
    EXPECT_FALSE(record.GetPassive());
    EXPECT_EQ(record.GetTimeout(), 33u);
    EXPECT_EQ(record.GetPassword(), L"other");
    // Without one, the stored password is used.
    ASSERT_TRUE(CFtpLink::Parse(QStringLiteral("ftp://ann@example.org:2121/"))->MakeRecord(&stored, record));
    EXPECT_EQ(record.GetPassword(), L"stored");
}

TEST(FtpLinkTest, AnAddressOfItsOwnMakesANewSitesRecordAndNamesItWithoutThePassword)
{
    const struct
    {
        const char* pszText;
        const wchar_t* pszLabel;
        const char* pszServerText;
        bool fAnonymous;
        const wchar_t* pszLogin;
        const wchar_t* pszPassword;
    } kCases[] = {
        {"ftp://ann:secret@example.org/pub/", L"ann@example.org", "ftp://ann@example.org", false, L"ann", L"secret"},
        {"ftp://example.org:2121/", L"example.org:2121", "ftp://example.org:2121", true, L"", L""},
        {"ftp://ann@[::1]:2121/", L"ann@[::1]:2121", "ftp://ann@[::1]:2121", false, L"ann", L""},
        {"ftp://us%40er@h/", L"us@er@h", "ftp://us%40er@h", false, L"us@er", L""},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszText);
        const auto link = CFtpLink::Parse(QString::fromUtf8(c.pszText));
        ASSERT_TRUE(link.has_value());
        EXPECT_EQ(link->ProposedLabel(), c.pszLabel);
        EXPECT_EQ(link->ServerText(), QString::fromUtf8(c.pszServerText));
        CSiteRecord record;
        ASSERT_TRUE(link->MakeRecord(nullptr, record));
        EXPECT_EQ(record.GetLabel(), c.pszLabel);
        EXPECT_EQ(record.GetHost(), link->Host());
        EXPECT_EQ(record.GetPort(), link->Port());
        EXPECT_EQ(record.GetAnonymous(), c.fAnonymous);
        EXPECT_EQ(record.GetLogin(), c.pszLogin);
        EXPECT_EQ(record.GetPassword(), c.pszPassword);
        // A new site's defaults otherwise.
        EXPECT_TRUE(record.GetPassive());
        EXPECT_EQ(record.GetTimeout(), 10u);
    }
}

} // namespace
