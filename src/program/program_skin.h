// The skin the program runs with: the archive linked into the executable, unless a tool or
// a test chose another one (a skin author's zip file or folder).
#pragma once

#include <memory>

#include "program/language.h"
#include "program/language_file.h"
#include "ui/kit/skin/skin_archive.h"

// The current skin; the embedded archive until setProgramSkin chose another. Null only when
// the embedded archive cannot be opened (a broken build), which is logged once.
std::shared_ptr<const kit::SkinArchive> programSkin();

// Replaces the current skin for every later lookup; null restores the embedded archive.
void setProgramSkin(std::shared_ptr<const kit::SkinArchive> skin);

// Reads entries of the given skin.
SkinEntryReader skinEntryReader(std::shared_ptr<const kit::SkinArchive> skin);

// The language file of index on the current skin, read once per language (and skin) asked
// for; from any thread.
std::shared_ptr<const LanguageFile> programLanguageFile(int index);

// The text of key on page of the language file of index on the current skin (see
// LanguageFile::text): the one lookup of a single text, for the windows, the flow's views and
// the silent mode, from any thread.
std::string languageText(std::string_view page, std::string_view key, int index);
