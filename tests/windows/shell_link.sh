# Reads a Windows shortcut (.lnk, the Shell Link binary format) without
# Windows: sourced by the installer's test.
#   shell_link FILE FIELD    prints FIELD of the shortcut FILE: target (the
#                            local path it points to), description,
#                            relative_path, working_dir, arguments or icon

# u LENGTH OFFSET FILE: the little-endian unsigned number at OFFSET.
_lnk_u() { od -A n -t "u$1" -j "$2" -N "$1" --endian=little "$3" | tr -d ' '; }

shell_link() {
  local file=$1 want=$2 flags at size i count field text
  flags=$(_lnk_u 4 20 "$file")
  at=76                                    # past the header
  if ((flags & 0x1)); then                 # HasLinkTargetIDList
    at=$((at + 2 + $(_lnk_u 2 "$at" "$file")))
  fi
  if ((flags & 0x2)); then                 # HasLinkInfo
    size=$(_lnk_u 4 "$at" "$file")
    if [ "$want" = target ]; then
      # LocalBasePath, a NUL-ended string in the system's code page.
      tail -c +$((at + $(_lnk_u 4 $((at + 16)) "$file") + 1)) "$file" | tr '\0' '\n' | head -1
      return
    fi
    at=$((at + size))
  fi
  # The strings that follow, each a count of characters and the characters,
  # UTF-16 when IsUnicode is set; present as their flags say.
  i=0
  for field in description relative_path working_dir arguments icon; do
    if ((flags & (0x4 << i))); then
      count=$(_lnk_u 2 "$at" "$file")
      if ((flags & 0x80)); then
        text=$(tail -c +$((at + 3)) "$file" | head -c $((count * 2)) | iconv -f UTF-16LE -t UTF-8 | tr -d '\0')
        at=$((at + 2 + count * 2))
      else
        text=$(tail -c +$((at + 3)) "$file" | head -c "$count" | tr -d '\0')
        at=$((at + 2 + count))
      fi
      [ "$field" = "$want" ] && { printf '%s\n' "$text"; return; }
    fi
    i=$((i + 1))
  done
}
