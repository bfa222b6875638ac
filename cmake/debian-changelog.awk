# Writes CHANGELOG.md as a Debian changelog (deb-changelog(5)): one entry
# for each "## X.Y.Z - YYYY-MM-DD" section, newest first, its items wrapped
# to 79 columns ("- " items as "  * ", nested ones as "    - "; a "### "
# heading as a line of its own). A first heading that is not a version
# ("## Unreleased") becomes the entry of the version given, UNRELEASED, with
# the time given. The text before the first heading is not part of it.
#
#   awk -v package=NAME -v maintainer='NAME <ADDRESS>' \
#       -v unreleased_version=VERSION -v unreleased_date='RFC 2822 DATE' \
#       -f debian-changelog.awk CHANGELOG.md
BEGIN {
  width = 79
  in_entry = 0
  item = ""
}

# The date YYYY-MM-DD as deb-changelog wants it, at 00:00 UTC.
function entry_date(day,    command, text) {
  command = "LC_ALL=C date -u -d " day " '+%a, %d %b %Y 00:00:00 +0000'"
  command | getline text
  close(command)
  if (text == "") {
    print "debian-changelog.awk: not a date: " day > "/dev/stderr"
    exit 1
  }
  return text
}

function spaces(count,    text) {
  text = ""
  while (count-- > 0) text = text " "
  return text
}

# Prints text wrapped to width: the first line after first, the others
# after rest.
function wrap(first, rest, text,    count, words, i, line, empty) {
  count = split(text, words, / +/)
  line = first
  empty = 1
  for (i = 1; i <= count; i++) {
    if (words[i] == "") continue
    if (!empty && length(line) + 1 + length(words[i]) > width) {
      print line
      line = rest
      empty = 1
    }
    line = line (empty ? "" : " ") words[i]
    empty = 0
  }
  if (!empty) print line
}

function flush_item() {
  if (item != "") wrap(item_first, item_rest, item)
  item = ""
}

function end_entry() {
  flush_item()
  if (in_entry) printf "\n -- %s  %s\n\n", maintainer, date
  in_entry = 0
}

/^## / {
  end_entry()
  if ($2 ~ /^[0-9]+\.[0-9]+\.[0-9]+$/) {
    version = $2
    distribution = "unstable"
    if ($3 == "-" && $4 != "") {
      date = entry_date($4)
    } else if (last_date != "") {
      date = last_date  # a section without a date: that of the entry above it
    } else {
      date = unreleased_date
    }
  } else if (!seen_entry) {
    version = unreleased_version
    distribution = "UNRELEASED"
    date = unreleased_date
  } else {
    next
  }
  printf "%s (%s) %s; urgency=medium\n\n", package, version, distribution
  in_entry = 1
  seen_entry = 1
  last_date = date
  next
}

!in_entry { next }

/^[ \t]*$/ { flush_item(); next }

/^### / {
  flush_item()
  heading = $0
  sub(/^### +/, "", heading)
  wrap("  ", "  ", heading ":")
  next
}

/^ *- / {
  flush_item()
  match($0, /^ */)
  depth = int(RLENGTH / 2)
  item_first = spaces(2 + 2 * depth) (depth == 0 ? "* " : "- ")
  item_rest = spaces(4 + 2 * depth)
  item = substr($0, RLENGTH + 3)
  next
}

/^ / && item != "" {
  text = $0
  sub(/^ +/, "", text)
  item = item " " text
  next
}

{
  if (item != "" && item_first == "  ") {
    item = item " " $0
  } else {
    flush_item()
    item_first = "  "
    item_rest = "  "
    item = $0
  }
}

END { end_entry() }
