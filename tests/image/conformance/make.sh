#!/usr/bin/env bash
# Makes the conformance fixtures in this folder: small pictures written by independent tools, and
# beside each picture X the reference X.ref.png, its pixels as those tools (or Little CMS's own
# utilities, or ImageMagick's -profile) decode them. The tests compare the image facility's decode
# of X with X.ref.png; they need none of these tools. Run from anywhere:
#   bash tests/image/conformance/make.sh
# Tools (Debian): webp (cwebp, dwebp, img2webp, webpmux), libtiff-tools (tiffcp), liblcms2-utils
# (tificc), libavif-bin (avifenc, avifdec), libheif-examples (heif-enc), imagemagick, python3-pil,
# liblcms2-dev and a C compiler (for make_profiles.c), libgs-common (the standard CMYK profile).
set -euo pipefail
shopt -s inherit_errexit 2>/dev/null || true
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
im=convert-im6.q16
cmyk=/usr/share/color/icc/ghostscript/default_cmyk.icc

cc "$here/make_profiles.c" -llcms2 -o make_profiles && ./make_profiles

# The sources: 20 x 14 colour ramps; alpha opaque in the top rows, falling to 0 below.
/usr/bin/python3 - <<'EOF'
from PIL import Image
w, h = 20, 14
rgba = Image.new("RGBA", (w, h))
for y in range(h):
    for x in range(w):
        a = 255 if y < 6 else max(0, 255 - (y - 5) * 32 - x * 3)
        rgba.putpixel((x, y), (x * 13, y * 19, (x * y * 7 + 40) % 256, a))
rgba.save("rgba.png")
rgba.convert("RGB").save("rgb.png")
rgba.convert("L").save("grey.png")
rgba.convert("LA").save("grey_alpha.png")
# A second animation frame, so the file really is an animation.
Image.new("RGBA", (w, h), (200, 30, 30, 255)).save("frame2.png")
EOF

out() { cp "$1" "$here/$2"; }
ref() { cp "$1" "$here/$2.ref.png"; }

# WebP: decoded by dwebp.
cwebp -quiet -q 70 rgb.png -o webp_lossy.webp && out webp_lossy.webp webp_lossy.webp
dwebp -quiet webp_lossy.webp -o r.png && ref r.png webp_lossy.webp
cwebp -quiet -q 70 -alpha_q 100 rgba.png -o webp_lossy_alpha.webp && out webp_lossy_alpha.webp webp_lossy_alpha.webp
dwebp -quiet webp_lossy_alpha.webp -o r.png && ref r.png webp_lossy_alpha.webp
cwebp -quiet -lossless -exact rgba.png -o webp_lossless_alpha.webp && out webp_lossless_alpha.webp webp_lossless_alpha.webp
dwebp -quiet webp_lossless_alpha.webp -o r.png && ref r.png webp_lossless_alpha.webp
img2webp -lossless rgba.png frame2.png -o webp_animation.webp && out webp_animation.webp webp_animation.webp
webpmux -get frame 1 webp_animation.webp -o f1.webp && dwebp -quiet f1.webp -o r.png && ref r.png webp_animation.webp
# With an ICC profile: converted to sRGB by ImageMagick's -profile (Little CMS inside).
cwebp -quiet -lossless rgb.png -o plain.webp && webpmux -set icc wide.icc plain.webp -o webp_icc.webp && out webp_icc.webp webp_icc.webp
$im rgb.png -profile wide.icc -profile srgb.icc -depth 8 PNG24:r.png && ref r.png webp_icc.webp

# TIFF: decoded by ImageMagick (libtiff), 16-bit samples written out at 8 bits.
$im rgb.png -depth 8 -compress lzw t8.tif && tiffcp -c lzw -r 5 t8.tif tiff_rgb8_strips.tif && out tiff_rgb8_strips.tif tiff_rgb8_strips.tif
$im tiff_rgb8_strips.tif -depth 8 PNG24:r.png && ref r.png tiff_rgb8_strips.tif
$im rgba.png -depth 16 -define tiff:alpha=unassociated -interlace plane -compress zip tiff_rgba16_planes.tif && out tiff_rgba16_planes.tif tiff_rgba16_planes.tif
$im tiff_rgba16_planes.tif -depth 8 PNG32:r.png && ref r.png tiff_rgba16_planes.tif
$im grey.png -depth 16 g16.tif && tiffcp -t -w 16 -l 16 g16.tif tiff_grey16_tiles.tif && out tiff_grey16_tiles.tif tiff_grey16_tiles.tif
$im tiff_grey16_tiles.tif -depth 8 -type TrueColor PNG24:r.png && ref r.png tiff_grey16_tiles.tif
$im grey_alpha.png -depth 8 -define tiff:alpha=associated tiff_grey_alpha8_assoc.tif && out tiff_grey_alpha8_assoc.tif tiff_grey_alpha8_assoc.tif
$im tiff_grey_alpha8_assoc.tif -depth 8 -type TrueColorAlpha PNG32:r.png && ref r.png tiff_grey_alpha8_assoc.tif
$im grey.png -depth 8 -colors 16 -type Palette tiff_palette.tif && out tiff_palette.tif tiff_palette.tif
$im tiff_palette.tif -depth 8 -type TrueColor PNG24:r.png && ref r.png tiff_palette.tif
# A second page, which is not read.
$im rgb.png frame2.png -depth 8 tiff_two_pages.tif && out tiff_two_pages.tif tiff_two_pages.tif
$im "tiff_two_pages.tif[0]" -depth 8 PNG24:r.png && ref r.png tiff_two_pages.tif
# Colour: converted by Little CMS's tificc (to its own sRGB), then written as PNG. ImageMagick
# writes white point and primaries tags, which make tificc ignore the profiles: they go first.
bare() { tiffset -u 318 "$1" && tiffset -u 319 "$1"; }
$im rgb.png -depth 8 -profile wide.icc tiff_icc_rgb8.tif && bare tiff_icc_rgb8.tif && out tiff_icc_rgb8.tif tiff_icc_rgb8.tif
tificc tiff_icc_rgb8.tif c.tif && $im c.tif +profile '*' -depth 8 PNG24:r.png && ref r.png tiff_icc_rgb8.tif
$im rgb.png -depth 16 -profile wide.icc tiff_icc_rgb16.tif && bare tiff_icc_rgb16.tif && out tiff_icc_rgb16.tif tiff_icc_rgb16.tif
tificc -w8 tiff_icc_rgb16.tif c.tif && $im c.tif +profile '*' -depth 8 PNG24:r.png && ref r.png tiff_icc_rgb16.tif
$im rgb.png -colorspace CMYK -depth 8 tiff_cmyk8.tif && bare tiff_cmyk8.tif && out tiff_cmyk8.tif tiff_cmyk8.tif
tificc -i"$cmyk" tiff_cmyk8.tif c.tif && $im c.tif +profile '*' -depth 8 PNG24:r.png && ref r.png tiff_cmyk8.tif
$im rgb.png -colorspace CMYK -depth 16 -profile cmyk.icc tiff_cmyk16_icc.tif && bare tiff_cmyk16_icc.tif && out tiff_cmyk16_icc.tif tiff_cmyk16_icc.tif
tificc -w8 tiff_cmyk16_icc.tif c.tif && $im c.tif +profile '*' -depth 8 PNG24:r.png && ref r.png tiff_cmyk16_icc.tif

# JPEG with profiles: converted by ImageMagick's -profile.
$im rgb.png -quality 95 -profile wide.icc jpeg_icc_rgb.jpg && out jpeg_icc_rgb.jpg jpeg_icc_rgb.jpg
$im jpeg_icc_rgb.jpg -profile srgb.icc -depth 8 PNG24:r.png && ref r.png jpeg_icc_rgb.jpg
$im grey.png -quality 95 -profile grey.icc jpeg_icc_grey.jpg && out jpeg_icc_grey.jpg jpeg_icc_grey.jpg
$im jpeg_icc_grey.jpg -profile srgb.icc -depth 8 -type TrueColor PNG24:r.png && ref r.png jpeg_icc_grey.jpg
$im rgb.png -colorspace CMYK -quality 95 jpeg_cmyk.jpg && out jpeg_cmyk.jpg jpeg_cmyk.jpg
# CMYK JPEG: its inks as ImageMagick reads them (Adobe's inverted storage undone) go through tificc.
$im jpeg_cmyk.jpg -depth 8 c8.tif && bare c8.tif && tificc -i"$cmyk" c8.tif c.tif && $im c.tif +profile '*' -depth 8 PNG24:r.png && ref r.png jpeg_cmyk.jpg
$im rgb.png -colorspace CMYK -quality 95 -profile cmyk.icc jpeg_cmyk_icc.jpg && out jpeg_cmyk_icc.jpg jpeg_cmyk_icc.jpg
$im jpeg_cmyk_icc.jpg -depth 8 c8.tif && bare c8.tif && tificc c8.tif c.tif && $im c.tif +profile '*' -depth 8 PNG24:r.png && ref r.png jpeg_cmyk_icc.jpg

# PNG with an iCCP chunk: converted by ImageMagick's -profile.
$im rgba.png -profile wide.icc png_icc_rgba.png && out png_icc_rgba.png png_icc_rgba.png
$im png_icc_rgba.png -profile srgb.icc -depth 8 PNG32:r.png && ref r.png png_icc_rgba.png
$im grey.png -profile grey.icc png_icc_grey.png && out png_icc_grey.png png_icc_grey.png
$im png_icc_grey.png -profile srgb.icc -depth 8 -type TrueColor PNG24:r.png && ref r.png png_icc_grey.png

# AVIF: decoded by avifdec (libavif, its own YUV to RGB conversion).
avifenc -j 1 --min 20 --max 20 -y 444 rgb.png avif_lossy.avif >/dev/null && out avif_lossy.avif avif_lossy.avif
avifdec -j 1 avif_lossy.avif r.png >/dev/null && ref r.png avif_lossy.avif
avifenc -j 1 --min 10 --max 10 --minalpha 0 --maxalpha 0 -y 444 rgba.png avif_alpha.avif >/dev/null && out avif_alpha.avif avif_alpha.avif
avifdec -j 1 avif_alpha.avif r.png >/dev/null && ref r.png avif_alpha.avif
avifenc -j 1 --lossless rgb.png avif_lossless.avif >/dev/null && out avif_lossless.avif avif_lossless.avif
avifdec -j 1 avif_lossless.avif r.png >/dev/null && ref r.png avif_lossless.avif
avifenc -j 1 --lossless --icc wide.icc rgb.png avif_icc.avif >/dev/null && out avif_icc.avif avif_icc.avif
avifdec -j 1 avif_icc.avif d.png >/dev/null && $im d.png -profile srgb.icc -depth 8 PNG24:r.png && ref r.png avif_icc.avif
# HEIC (HEVC inside): written by heif-enc, decoded by ImageMagick (libheif, libde265).
heif-enc -q 90 rgb.png -o heic_lossy.heic >/dev/null && out heic_lossy.heic heic_lossy.heic
$im heic_lossy.heic -depth 8 PNG24:r.png && ref r.png heic_lossy.heic

cp wide.icc grey.icc cmyk.icc "$here/"
