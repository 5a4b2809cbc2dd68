# Sourced by scripts/test: proftpd (with mod_tls) and pure-ftpd for the engine's tests. Both conflict with
# vsftpd as Debian packages (all provide ftp-server), so they are never installed: their packages are fetched
# with apt-get download and unpacked into a folder of their own, from which the test fixtures start them. Their
# libraries are installed as usual. Needs install_packages (scripts/packages.sh).
fetch_test_servers() { # folder
    local dir=$1 tmp sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    install_packages libhiredis0.14 libmemcached11 libmemcachedutil2 libsodium23 libpcre2-posix3 libpcre2-8-0 \
        libidn2-0 libcap2 libacl1 libpam0g libssl3 zlib1g libncursesw6 libtinfo6 libcrypt1 || return 1
    if [ -x "$dir/usr/sbin/proftpd" ] && [ -e "$dir/usr/lib/proftpd/mod_tls.so" ] && [ -x "$dir/usr/sbin/pure-ftpd" ] &&
        [ -x "$dir/usr/bin/pure-pw" ]; then
        return 0
    fi
    tmp=$(mktemp -d) || return 1
    chmod 755 "$tmp" # apt's own user fetches into it
    if ! (cd "$tmp" && apt-get download proftpd-core proftpd-mod-crypto pure-ftpd); then
        $sudo apt-get update -q && (cd "$tmp" && apt-get download proftpd-core proftpd-mod-crypto pure-ftpd) ||
            { rm -rf "$tmp"; return 1; }
    fi
    $sudo mkdir -p "$dir" && for deb in "$tmp"/*.deb; do $sudo dpkg -x "$deb" "$dir" || { rm -rf "$tmp"; return 1; }; done
    rm -rf "$tmp"
}
