#!/usr/bin/env bash
# Pictures of every window of the add-in, for review: English and Chinese, at
# 96 and 144 DPI, under a virtual display. PNGs go to build/pictures; with
# --docs the 96-DPI ones are also copied to docs/pictures for the README.
set -euo pipefail
source "$(dirname "$0")/env.sh"

OUT="$BUILD_ROOT/pictures"
mkdir -p "$OUT"
# A prefix of its own: the tests' prefix has no display driver at all.
export WINEPREFIX="$OUT/wineprefix"

reg() { "$WINE64" reg add "$@" /f >/dev/null 2>&1; }

# Everything Wine runs here needs the virtual display, so the rest of the
# script runs again inside one xvfb-run.
if [ -z "${MVN_PICTURES_INNER:-}" ]; then
  # What pictures need beyond the build: a virtual display, ImageMagick for
  # PNGs, a font with Chinese glyphs, and Wine's own fonts.
  PACKAGES=(xvfb xauth imagemagick fonts-wqy-microhei fonts-wine)
  missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "pictures: installing ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
  fi

  "$MVN_ROOT/scripts/setup.sh"
  "$MVN_ROOT/scripts/build.sh" mvn_pictures
  MVN_PICTURES_INNER=1 exec xvfb-run -a -s "-screen 0 1600x1200x24" "$0" "$@"
fi

"$WINESERVER" -k >/dev/null 2>&1 || true
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  WINEDLLOVERRIDES="mscoree,mshtml=" "$WINE64" wineboot -i >/dev/null 2>&1 || true
fi
# No window manager under Xvfb: Wine draws the frames and captions itself.
reg 'HKCU\Software\Wine\X11 Driver' /v Managed /d N
reg 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N
# It draws the caption buttons as letters of its Marlett font, which this
# Wine looks for beside its data folder ("<data>/../fonts", a path it cannot
# even open) instead of in it (/usr/share/wine/fonts, from fonts-wine): without
# a copy in the prefix's own Fonts folder the buttons show "0 1 r".
MARLETT=/usr/share/wine/fonts/marlett.ttf
if [ -f "$MARLETT" ]; then
  cp "$MARLETT" "$WINEPREFIX/drive_c/windows/Fonts/"
else
  echo "pictures: no $MARLETT (package fonts-wine): the caption buttons will show letters" >&2
fi
# The dialog faces point at the CJK font, which has the Latin glyphs too: with
# Wine's own fallback one language or the other shows boxes.
for face in Tahoma 'MS Shell Dlg' 'MS Shell Dlg 2' 'Microsoft Sans Serif' 'Segoe UI' SimSun 'Microsoft YaHei'; do
  reg 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d 'WenQuanYi Micro Hei'
done
"$WINESERVER" -w

RUN="$OUT/run"
for dpi in 96 144; do
  reg 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi"
  reg 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$dpi"
  "$WINESERVER" -w
  for lang in en zh; do
    case $lang in en) export LANG=C.UTF-8 LC_ALL=C.UTF-8 ;; zh) export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 ;; esac
    # A fresh folder beside a copy of the program: it keeps its schemes,
    # settings and Data folder there.
    dir="$RUN/$lang-$dpi"
    rm -rf "$dir" && mkdir -p "$dir"
    cp "$BUILD64/tools/pictures/mvn_pictures.exe" "$dir/"
    "$WINESERVER" -p
    "$WINE64" cmd /c exit >/dev/null 2>&1 </dev/null || true
    # The program names each window and where it stands; the picture is cut
    # from the virtual screen, and a file tells the program to go on.
    (cd "$dir" && "$WINE64" mvn_pictures.exe "$("$WINE64" winepath -w "$dir" 2>/dev/null)" </dev/null) |
      while read -r tag name x y w h; do
        if [ "$tag" != SHOT ]; then echo "$tag $name $x $y $w $h"; continue; fi
        import -window root -crop "${w}x${h}+${x}+${y}" +repage -strip "$OUT/${name}_${lang}_${dpi}.png"
        touch "$dir/$name.done"
      done
    "$WINESERVER" -k >/dev/null 2>&1 || true
  done
done
echo "pictures: $(ls "$OUT"/*.png | wc -l) PNGs in $OUT"

if [ "${1:-}" = "--docs" ]; then
  mkdir -p "$MVN_ROOT/docs/pictures"
  rm -f "$MVN_ROOT/docs/pictures"/*.png
  for png in "$OUT"/*_96.png; do
    # Fewer colours keep the committed files small; the windows use few.
    convert "$png" -colors 64 -strip "PNG8:$MVN_ROOT/docs/pictures/$(basename "$png" _96.png).png"
  done
fi
