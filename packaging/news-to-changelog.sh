#!/bin/sh
# Writes the Debian changelog of the package from NEWS.md: one entry a release, its bullets as
# the entry's items, dated at noon UTC of the release's day.
#   news-to-changelog.sh NEWS.md "Name <address>" > changelog
set -eu
news=$1
maintainer=$2
awk -v maintainer="$maintainer" '
  function flush_item() {
    if (item == "") return
    # Items wrapped at 78 columns, continuation lines under the text.
    n = split(item, words, " ")
    line = "  *"
    for (i = 1; i <= n; i++) {
      if (length(line) + 1 + length(words[i]) > 78 && line != "  *") { print line; line = "   " }
      line = line " " words[i]
    }
    print line
    item = ""
  }
  function flush_release() {
    flush_item()
    if (version == "") return
    cmd = "LC_ALL=C date -u -R -d \"" date " 12:00\""
    cmd | getline stamp
    close(cmd)
    print ""
    print " -- " maintainer "  " stamp
    version = ""
  }
  /^## / {
    flush_release()
    version = $2
    date = $3
    gsub(/[()]/, "", date)
    if (printed) print ""
    print "kestrum (" version ") unstable; urgency=medium"
    print ""
    printed = 1
    next
  }
  version == "" { next }
  /^- / { flush_item(); item = substr($0, 3); next }
  /^  [^ ]/ && item != "" { sub(/^ +/, ""); item = item " " $0; next }
  END { flush_release() }
' "$news"
