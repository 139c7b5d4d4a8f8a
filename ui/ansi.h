#pragma once

#include <QString>
#include <string>
#include <string_view>

// The tool's texts are 8-bit Windows-1252 (the degree sign is the byte 0xB0),
// as the board and params.cfg use them. These are the only conversions between
// those bytes and the widgets' text.

QString FromAnsi(std::string_view bytes);
// Characters outside Windows-1252 become '?'.
std::string ToAnsi(const QString& text);

// The text one log append shows: a CR LF pair or a lone LF starts a further
// line, a lone CR is not shown (every help line and most board replies end in
// one), and other control characters appear as their visible symbols (U+2400
// block) instead of invisible or box glyphs.
QString LogText(std::string_view bytes);
