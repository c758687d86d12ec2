#!/bin/sh
# Makes docs/dimensions_sheet.png: products at their real size, rendered by kilnshot.
#   one book at three page counts, one screenshot at 4:3, 16:9 and 9:19.5, one box at two depths.
# Run from the source folder after a build: sh docs/make_dimensions_sheet.sh [RUN_DIR]
# Needs ImageMagick (tools/install-deps.sh installs it) for the cover pictures and the sheet.
set -eu
run=$(cd "${1:-build/run}" && pwd)
out=$(pwd)/docs/dimensions_sheet.png
im=convert-im6.q16
command -v $im >/dev/null || im=convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
font=DejaVu-Sans-Bold

# Covers: a gradient, a circle (round only when nothing is stretched) and a title.
cover() {  # NAME WIDTH HEIGHT FROM TO TITLE
  r=$(( ($2 < $3 ? $2 : $3) / 4 ))
  $im -size "$2x$3" "gradient:$4-$5" -fill white -stroke none \
      -draw "circle $(($2 / 2)),$(($3 / 2)) $(($2 / 2 + r)),$(($3 / 2))" \
      -fill "$5" -font $font -pointsize $(( r / 2 )) -gravity center -annotate +0+0 "$6" \
      "$work/$1.png"
}
cover book 600 900 '#f7971e' '#7b1fa2' BOOK
$im -size 60x900 gradient:'#4a148c-#311b92' -fill '#ffd54f' -font $font -pointsize 30 \
    -gravity center -annotate 90x90+0+0 'SPINE' "$work/spine.png"
cover shot43 800 600 '#00c6ff' '#0072ff' '4:3'
cover shot169 1280 720 '#11998e' '#38ef7d' '16:9'
cover shotphone 540 1170 '#ee0979' '#ff6a00' '9:19.5'
cover box 380 270 '#c31432' '#240b36' GAME
$im -size 140x270 gradient:'#240b36-#c31432' "$work/side.png"

# The example session's view shows the front and the left side (a book's spine).
session="$(cd "$(dirname "$0")/../examples" && pwd)/curved_box.ksm"
shot() {  # NAME STYLE DIMENSIONS FRONT LEFT CAPTION
  (cd "$run" && ./kilnshot -q --style "$2" --size 360x376 --dimensions "$3" \
      --cover "front=$work/$4.png" --cover "left=$work/$5.png" --cover "back=$work/$4.png" \
      -o "$work/$1.png" "$session")
  $im "$work/$1.png" -gravity south -background white -font DejaVu-Sans -pointsize 15 \
      -splice 0x26 -annotate +0+6 "$6  --dimensions $3" "$work/$1.png"
}
shot b1 1 '6x9in,120p' book spine 'Thick Book'
shot b2 1 '6x9in,320p' book spine 'Thick Book'
shot b3 1 '6x9in,900p' book spine 'Thick Book'
shot s1 16 '4x3in' shot43 shot43 'Screenshot'
shot s2 16 '16x9in' shot169 shot169 'Screenshot'
shot s3 16 '9x19.5in' shotphone shotphone 'Screenshot'
shot x1 5 '190x135x14mm' box side 'Thick Box'
shot x2 5 '190x135x70mm' box side 'Thick Box'
$im -size 360x402 xc:white "$work/blank.png"
$im "$work/b1.png" "$work/b2.png" "$work/b3.png" +append "$work/r1.png"
$im "$work/s1.png" "$work/s2.png" "$work/s3.png" +append "$work/r2.png"
$im "$work/x1.png" "$work/x2.png" "$work/blank.png" +append "$work/r3.png"
$im -size 1080x40 xc:white -gravity center -font DejaVu-Sans-Bold -pointsize 20 \
    -annotate +0+0 'Kestrum - products at their real size (kilnshot --dimensions)' "$work/title.png"
$im "$work/title.png" "$work/r1.png" "$work/r2.png" "$work/r3.png" -append -strip "$out"
echo "wrote $out"
