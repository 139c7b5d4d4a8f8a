#pragma once

#include <optional>
#include <string>
#include <string_view>

// Writing the two rotor references back into params.cfg. Only the lines the
// reader takes the references from change (or two lines are added); every
// other byte of the file stays as it was.

// The references' number text: the shortest decimal text with "." that the
// reader reads back as exactly `value` (to_chars' form: "180", "-0", "1e+20",
// "100.000015"). nullopt for an infinity or a NaN, which the reader cannot read.
std::optional<std::string> ReferenceText(float value);

// What RewriteReferences made of a params.cfg text.
struct TReferencesRewrite {
  bool ok = false;
  std::string text;    // the new bytes, when ok
  std::string reason;  // why the text must stay as it is, when not ok
};

// The bytes of params.cfg `text` with "[aziref]=" set to `aziReference` and
// "[eleref]=" to `eleReference`. No I/O.
//
// The line the reader takes a key's value from (the last one whose number
// converts) becomes the key, the number text and what followed the value's
// first word, from the blank after it on (a comment such as " ; south"), with
// its own line end. The rest of the word ("180deg", "1.5.3") goes with the old
// number. When keeping the rest would push a line the reader reads whole past
// 119 characters, the rest is dropped.
//
// A key no line sets gets the line "[aziref]=VALUE" where the reading ends:
// at the end of the bytes, before a Ctrl-Z, or before a line too long to read;
// "[aziref]=" before "[eleref]=". Their line end is that of the nearest line
// before them that has one (else the file's first line end, else LF); a last
// line without a line end gets one first. Where that would change what the
// last line reads as (the reader takes such a line twice, so a last "[geo]="
// line gives its target twice), the new lines go before the last line instead.
//
// The result is read back with the reader and taken only when it gives the two
// values exactly, every other setting as the old text does, and the other
// lines read the same; otherwise it is refused with a short reason, as is a
// value that is not finite and a file whose lines end in a CR alone.
TReferencesRewrite RewriteReferences(std::string_view text, float aziReference, float eleReference);

// Whether SaveReferences wrote the file, and why not.
struct TSaveResult {
  bool saved = false;
  std::string reason;  // when not saved: short English text, e.g. "Permission denied"
};

// Writes the two references into the params.cfg at `path` (following a
// symbolic link to the file it names), creating it with the two lines when
// there is none. All or nothing: on any failure the file stays as it was and
// no other file is left behind. Never throws.
TSaveResult SaveReferences(const std::string& path, float aziReference, float eleReference);
