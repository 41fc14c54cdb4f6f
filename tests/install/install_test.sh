#!/usr/bin/env bash
# The install tree of `cmake --install` and the Debian package of `cpack`:
# every file where the freedesktop and Debian conventions put it, the desktop
# entry and the AppStream file valid where Debian's validators are installed,
# and the installed program starting offscreen with its settings in a fresh
# XDG_CONFIG_HOME, far from its read-only default config.ini. Where lintian is
# installed, the package must draw no error from it, and no warning but those
# the README's Installing section explains.
#
# usage: install_test.sh BUILD_DIR
set -u

build=$(realpath "$1")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/usr
id=net.ulvek.UlvekLineZelk

failures=0
check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what" >&2
        failures=$((failures + 1))
    fi
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; echo "FAILED: cmake --install" >&2; exit 1; }

for file in bin/UlvekLineZelk bin/ulz share/UlvekLineZelk/config.ini share/applications/$id.desktop \
    share/metainfo/$id.metainfo.xml share/icons/hicolor/scalable/apps/$id.svg \
    share/man/man1/UlvekLineZelk.1.gz share/man/man1/ulz.1.gz share/doc/ulvek-line-zelk/copyright \
    share/doc/ulvek-line-zelk/changelog.gz; do
    check "$file installed" test -f "$prefix/$file"
done
for size in 16 24 32 48 64 128 256; do
    png=$prefix/share/icons/hicolor/${size}x$size/apps/$id.png
    # Bytes 16 to 23 of a PNG hold its width and height.
    check "PNG icon ${size}x$size" test "$(od -An -tx1 -j16 -N8 "$png" 2>/dev/null | tr -d ' \n')" = \
        "$(printf '%08x%08x' "$size" "$size")"
done
check "the programs are executable" test -x "$prefix/bin/UlvekLineZelk" -a -x "$prefix/bin/ulz"
check "nothing else in bin" test "$(ls "$prefix/bin" | tr '\n' ' ')" = "UlvekLineZelk ulz "
check "ulz links no Qt" bash -c "! ldd '$prefix/bin/ulz' | grep -qi qt"
check "ulz runs without a display" env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/ulz" --version

if command -v desktop-file-validate >/dev/null; then
    check "desktop-file-validate" desktop-file-validate "$prefix/share/applications/$id.desktop"
else
    echo "(desktop-file-validate not installed: not checked)"
fi
if command -v appstreamcli >/dev/null; then
    check "appstreamcli validate" appstreamcli validate --no-net --pedantic \
        "$prefix/share/metainfo/$id.metainfo.xml"
else
    echo "(appstreamcli not installed: not checked)"
fi
for page in UlvekLineZelk ulz; do
    check "man page $page formats" bash -c "man -l '$prefix/share/man/man1/$page.1.gz' >/dev/null 2>&1 ||
        ! command -v man >/dev/null"
done

units=$prefix/lib/systemd/user
for unit in ulz-monitor.service ulz-bench.service ulz-bench.timer; do
    check "user unit $unit installed" test -f "$units/$unit"
done
if command -v systemd-analyze >/dev/null; then
    # The units name `ulz` as systemd finds it in /usr/bin or /usr/local/bin;
    # here it lies under the test's prefix, so a copy names it there.
    mkdir "$work/units"
    for unit in ulz-monitor.service ulz-bench.service ulz-bench.timer; do
        sed "s|^ExecStart=ulz |ExecStart=$prefix/bin/ulz |" "$units/$unit" >"$work/units/$unit"
    done
    check "systemd-analyze verify of the user units" systemd-analyze verify --man=no \
        "$work/units/ulz-monitor.service" "$work/units/ulz-bench.service" "$work/units/ulz-bench.timer"
else
    echo "(systemd-analyze not installed: units not verified)"
fi

check "--version answers" bash -c "'$prefix/bin/UlvekLineZelk' --version | grep -q '^UlvekLineZelk [0-9]'"

# Started as an installed program: settings under a fresh XDG_CONFIG_HOME.
config=$work/config
mkdir "$config"
cp -a "$prefix/share/UlvekLineZelk/config.ini" "$work/config.ini.before"
env -i HOME="$work/home" XDG_CONFIG_HOME="$config" QT_QPA_PLATFORM=offscreen PATH=/usr/bin:/bin \
    timeout -s TERM 4 "$prefix/bin/UlvekLineZelk" >"$work/run.log" 2>&1
status=$?
check "the installed program runs until stopped (status $status)" test "$status" = 124
check "its settings folder is made in XDG_CONFIG_HOME" test -d "$config/UlvekLineZelk"
check "the settings folder is the user's only" test "$(stat -c %a "$config/UlvekLineZelk")" = 700
check "nothing written beside the executable" test ! -e "$prefix/bin/perso.ini"
check "nothing written in the data folder" test "$(ls "$prefix/share/UlvekLineZelk")" = config.ini
check "the installed config.ini unchanged" cmp -s "$work/config.ini.before" "$prefix/share/UlvekLineZelk/config.ini"
check "nothing in HOME" test ! -e "$work/home/.config/UlvekLineZelk"

# The Debian package.
if command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null; then
    # Packed under a strict umask: the package's folders must still be 0755.
    if (cd "$work" && umask 077 && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1); then
        deb=$(ls "$work"/deb/*.deb 2>/dev/null | head -1)
        check "cpack made a .deb" test -f "$deb"
        depends=$(dpkg-deb -f "$deb" Depends 2>/dev/null)
        echo "   Depends: $depends"
        for package in libqt6widgets6 libcurl4; do
            check "the .deb depends on $package" grep -q "$package" <<<"$depends"
        done
        dpkg-deb -c "$deb" >"$work/contents" 2>/dev/null
        for file in ./usr/bin/UlvekLineZelk ./usr/bin/ulz ./usr/lib/systemd/user/ulz-bench.timer \
            ./usr/share/UlvekLineZelk/config.ini \
            ./usr/share/applications/$id.desktop ./usr/share/metainfo/$id.metainfo.xml; do
            check "the .deb holds $file" grep -q " $file\$" "$work/contents"
        done
        check "every folder of the .deb is 0755" test -z "$(grep '^d' "$work/contents" | grep -v '^drwxr-xr-x ')"

        dpkg-deb -x "$deb" "$work/unpacked"
        for program in UlvekLineZelk ulz; do
            check "the packaged $program is stripped" bash -c "readelf -S '$work/unpacked/usr/bin/$program' |
                grep -q ' .dynsym ' && ! readelf -S '$work/unpacked/usr/bin/$program' | grep -q ' .debug_info\| .symtab '"
        done
        # Stripped, the two programs and their files take about 2 MB; with
        # their debug information they took 16. A sanitizer build's program carries
        # its instrumentation (about 19 MB) and is never shipped.
        size=$(dpkg-deb -f "$deb" Installed-Size 2>/dev/null)
        if grep -q '^ULZ_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt" 2>/dev/null; then
          echo "-- installed size $size KiB: a sanitizer build, not checked"
        else
          check "installed size $size KiB under 4096" test "${size:-99999}" -lt 4096
        fi
        version=$(dpkg-deb -f "$deb" Version 2>/dev/null)
        check "the changelog's last entry is version $version" bash -c "zcat '$work/unpacked/usr/share/doc/ulvek-line-zelk/changelog.gz' |
            head -1 | grep -q '^ulvek-line-zelk ($version) '"

        if command -v lintian >/dev/null; then
            # The warnings kept are the list items "- `tag`: why" of the
            # README's Installing section.
            explained=$(sed -n '/^## Installing/,/^## [^I]/p' "$source_dir/README.md" |
                sed -n 's/^- `\([a-z0-9+.-]*\)`:.*/\1/p')
            root_option=()
            [[ $(id -u) -eq 0 ]] && root_option=(--allow-root)
            # Its temporary files in the test's folder: lintian leaves some
            # behind (mldbm-elf-*), which would pile up in /tmp run after run.
            mkdir -p "$work/lintian-tmp"
            TMPDIR=$work/lintian-tmp lintian "${root_option[@]}" "$deb" >"$work/lintian.log" 2>&1
            status=$?
            sed 's/^/   /' "$work/lintian.log"
            check "lintian ran (status $status)" bash -c "[[ $status -eq 0 ]] || grep -q '^E: ' '$work/lintian.log'"
            check "no lintian error" bash -c "! grep -q '^E: ' '$work/lintian.log'"
            unexplained=$(sed -n 's/^W: [^ ]* \([^ ]*\).*/\1/p' "$work/lintian.log" | sort -u |
                grep -vxF -f <(echo "$explained") | tr '\n' ' ')
            check "no lintian warning the README does not explain${unexplained:+: }$unexplained" test -z "$unexplained"
        else
            echo "(lintian not installed: package not checked with it)"
        fi
    else
        cat "$work/cpack.log" >&2
        check "cpack -G DEB" false
    fi
else
    echo "(dpkg-deb or dpkg-shlibdeps not installed: package not checked)"
fi

[[ $failures -eq 0 ]] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all checks passed"
