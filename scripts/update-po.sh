#!/usr/bin/env bash
# Regenerates po/miroha.pot from the message tables (the keys of the core's
# src/core/message_list.h and the N_() keys of src/i18n/log_line.cpp,
# src/cli/messages.cpp and the tables it includes, src/ui/window_texts.cpp
# and the browser's src/ui/browser/browser_texts.cpp) and
# merges it into the translations. New keys arrive
# untranslated in each .po (never guessed from a similar key: a guess is
# marked fuzzy and left out of the compiled catalogue); fill them in by hand (po/ja.po repeats the
# tables' Japanese originals exactly).
set -euo pipefail
cd "$(dirname "$0")/.."
xgettext --language=C++ --from-code=UTF-8 --keyword= --keyword=N_ --keyword=NP_:1,2 --keyword=MIROHA_MESSAGE:2 \
  --add-comments=TRANSLATORS: \
  --package-name=miroha --msgid-bugs-address=none --add-location=file --no-wrap \
  -o po/miroha.pot src/core/message_list.h src/i18n/log_line.cpp src/cli/messages.cpp src/cli/*.inc \
  src/ui/window_texts.cpp src/ui/browser/browser_texts.cpp
for po in po/*.po; do
  msgmerge --quiet --update --backup=none --no-wrap --no-fuzzy-matching "$po" po/miroha.pot
  # Keys that left the table leave the translations too.
  msgattrib --no-obsolete --no-wrap -o "$po" "$po"
done
