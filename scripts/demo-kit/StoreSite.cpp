// Stores one site in the site catalogue, as the site manager would: used by scripts/demo to give its private
// profile a "Demo server" entry. The registry file is the one RAVELIN_REGISTRY_FILE names.
//
//   ravelin_store_site LABEL HOST PORT [LOGIN PASSWORD]    (no login: an anonymous site)

#include "sites/SiteRecord.h"
#include "sites/SiteSettings.h"
#include "sites/SiteStore.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

std::wstring Wide(const char* psz)
{
    // Arguments are ASCII here (the demo's own); anything else is taken byte for byte.
    std::wstring str;
    for (const char* p = psz; *p; ++p)
        str += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    return str;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 6)
    {
        std::fprintf(stderr, "usage: %s LABEL HOST PORT [LOGIN PASSWORD]\n", argv[0]);
        return 2;
    }
    CSiteRecord site;
    std::wstring strError;
    bool fOk = site.SetLabel(Wide(argv[1]), &strError) && site.SetHost(Wide(argv[2]), &strError);
    site.SetPort(std::atoi(argv[3]));
    if (argc == 6)
        fOk = fOk && site.SetLogin(Wide(argv[4]), &strError) && site.SetPassword(Wide(argv[5]), &strError);
    else
        site.SetAnonymous(true);
    // A new site's settings, as the site manager gives them: TLS when the server offers it.
    fOk = fOk && CSiteStore().SaveSite(site.GetLabel(), site, &strError) &&
          CSiteStore().SaveSettings(site.GetLabel(), CSiteSettings(), &strError);
    if (!fOk)
    {
        std::fprintf(stderr, "%ls\n", strError.c_str());
        return 1;
    }
    return 0;
}
