// The formats quillo-pen reads, one row each. Choosing a format, listing
// the formats in help and messages, and reading a recording all go through
// this table, so that a new format is a reader and a row.
#pragma once

#include <istream>
#include <span>
#include <string>
#include <string_view>

#include "model.h"

namespace quillo::pen {

using FormatReader = ReadResult (*)(std::istream& text, const std::string& name,
                                    const ReadOptions& options);

struct FormatEntry {
    std::string_view name;       // as --format takes it
    std::string_view shortName;  // what the recording is, in a word: "PointerEvents"
    std::string_view longName;   // the same, said whole: "PointerEvents as JSON Lines"
    std::string_view extension;  // the file name's ending that tells it, lower case
    FormatReader read;
    // Whether the start of a file is this format's, where its name does not
    // tell (null: only the name tells).
    bool (*recognizes)(std::string_view start) = nullptr;
};

std::span<const FormatEntry> formats();

// The row of a --format name; null when there is none.
const FormatEntry* formatNamed(std::string_view name);

// The row a file name's extension tells (in any case, as Windows names
// files); null when none does.
const FormatEntry* formatOfExtension(std::string_view extension);

// How many bytes of a file's start formatOfContent looks at.
inline constexpr std::size_t formatSniffBytes = 4096;

// The row whose content `start` (the first formatSniffBytes of a file, or
// all of a shorter one) is; null when none recognizes it.
const FormatEntry* formatOfContent(std::string_view start);

// "jsonl (PointerEvents) or json (WebDriver actions)": every name with what
// it reads.
std::string formatChoices();

// "PointerEvents as JSON Lines, or WebDriver actions": what the formats are.
std::string formatDescriptions();

}  // namespace quillo::pen
